# Makes the Debian package into DIRECTORY, emptied first, from the build
# tree whose CPack configuration is CONFIG.
file(REMOVE_RECURSE ${DIRECTORY})
execute_process(COMMAND cpack -G DEB --config ${CONFIG} -B ${DIRECTORY} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${result}")
endif()
