# `cmake --install`: qvo-analyze in bin/, its plug-in and the libraries it
# and the plug-in load in lib/qvo-analyze/, where the analyzer's run path
# and its plug-in search both look, relative to the analyzer itself; its
# manual page, its bash completion and the ClickHouse tables of
# --sessions-rows and --transactions-rows under share/.
set(QV_PRIVATE_LIBRARY_DIR lib/qvo-analyze)
set(QV_PRIVATE_LIBRARIES Qvp_RFC_3344_MIP qvplatform QvoSharedMain)
install(TARGETS qvo-analyze RUNTIME DESTINATION bin)
install(TARGETS ${QV_PRIVATE_LIBRARIES} LIBRARY DESTINATION ${QV_PRIVATE_LIBRARY_DIR})
# They find each other beside themselves in both trees, so their run path
# ($ORIGIN) is written once, at build time, and needs no rewriting.
set_target_properties(${QV_PRIVATE_LIBRARIES} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
install(FILES ${PROJECT_BINARY_DIR}/analyzer/app/qvo-analyze.1.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/analyzer/app/qvo-analyze.bash-completion
  DESTINATION share/bash-completion/completions RENAME qvo-analyze)
install(FILES ${PROJECT_SOURCE_DIR}/share/clickhouse/sessions.sql ${PROJECT_SOURCE_DIR}/share/clickhouse/transactions.sql
  DESTINATION share/qvo-analyze/clickhouse)
