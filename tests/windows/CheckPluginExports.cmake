# Fails unless PLUGIN is a 32-bit PE DLL whose export table names exactly the
# two entry points, undecorated. Run as cmake -DOBJDUMP=... -DPLUGIN=... -P.
execute_process(COMMAND ${OBJDUMP} -p ${PLUGIN} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PLUGIN} failed: ${status}")
endif()
if(NOT headers MATCHES "file format pei-i386")
  message(FATAL_ERROR "not a 32-bit PE file:\n${headers}")
endif()
if(NOT headers MATCHES "Characteristics 0x[0-9a-f]+\n([^\n]*\n)*\t*DLL\n")
  message(FATAL_ERROR "not marked as a DLL:\n${headers}")
endif()

# The rows of the name pointer table read "\t[   0] Name"; those of the
# address table carry an address after the index instead.
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_@]*\n" entries "${headers}")
list(TRANSFORM entries REPLACE "^\t\\[ *[0-9]+\\] |\n$" "")
set(expected QvoProtocolModuleGetDecoder QvoProtocolModuleGetXMLConfig)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "exports by name: '${entries}', expected '${expected}'")
endif()
message(STATUS "exports by name: ${entries}")
