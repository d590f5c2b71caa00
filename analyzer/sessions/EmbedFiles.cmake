# Writes OUTPUT, a C++ source defining each function of FUNCTIONS as the
# std::string_view of the file at the same place in FILES: the bytes as an
# array, so that any content compiles.
file(WRITE ${OUTPUT}.tmp "// Generated from the files the report embeds.\n#include \"analyzer/sessions/ReportAssets.h\"\n\nnamespace qvsessions {\n")
list(LENGTH FUNCTIONS count)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET FUNCTIONS ${index} function)
  list(GET FILES ${index} path)
  file(READ ${path} bytes HEX)
  string(LENGTH "${bytes}" hexLength)
  math(EXPR length "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
  file(APPEND ${OUTPUT}.tmp "\nnamespace {\nconstexpr char k${function}[] = {${bytes}};\n}\n")
  file(APPEND ${OUTPUT}.tmp "std::string_view ${function}() { return {k${function}, ${length}}; }\n")
endforeach()
file(APPEND ${OUTPUT}.tmp "\n}  // namespace qvsessions\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
