# Writes OUTPUT, a C++ source defining each function of FUNCTIONS as the
# std::string_view of the file at the same place in FILES: the bytes as an
# array, so that any content compiles.
file(WRITE ${OUTPUT}.tmp "// Generated from the files the report embeds.\n#include \"analyzer/sessions/ReportAssets.h\"\n\nnamespace qvsessions {\n")
list(LENGTH FUNCTIONS count)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET FUNCTIONS ${index} function)
  list(GET FILES ${index} path)
  # A script goes inside a script element of the page: it must not end it,
  # in any letter case, as HTML reads the tag.
  if(NOT function STREQUAL "ReportPage")
    file(READ ${path} text)
    string(TOLOWER "${text}" text)
    string(FIND "${text}" "</script" closing)
    if(NOT closing EQUAL -1)
      message(FATAL_ERROR "${path} holds </script, which would end its element in the report")
    endif()
  endif()
  file(READ ${path} bytes HEX)
  string(LENGTH "${bytes}" hexLength)
  math(EXPR length "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
  file(APPEND ${OUTPUT}.tmp "\nnamespace {\nconstexpr char k${function}[] = {${bytes}};\n}\n")
  file(APPEND ${OUTPUT}.tmp "std::string_view ${function}() { return {k${function}, ${length}}; }\n")
endforeach()
file(APPEND ${OUTPUT}.tmp "\n}  // namespace qvsessions\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
