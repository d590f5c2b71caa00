# `cmake --install`: qvo-analyze in bin/, its plug-in and the libraries it
# and the plug-in load in lib/qvo-analyze/, where the analyzer's run path
# and its plug-in search both look, relative to the analyzer itself.
set(QV_PRIVATE_LIBRARY_DIR lib/qvo-analyze)
install(TARGETS qvo-analyze RUNTIME DESTINATION bin)
install(TARGETS qvplatform QvoSharedMain LIBRARY DESTINATION ${QV_PRIVATE_LIBRARY_DIR})
foreach(optional_target Qvp_RFC_3344_MIP qvologservice)
  if(TARGET ${optional_target})
    install(TARGETS ${optional_target} LIBRARY DESTINATION ${QV_PRIVATE_LIBRARY_DIR})
  endif()
endforeach()
