# The sanitizers of the asan and fuzz presets, for every target. They are
# options of the project rather than CMAKE_CXX_FLAGS so that CMake's own
# compiler test runs without them: a missing sanitizer runtime is then
# reported by cmake/Dependencies.cmake, with the other missing packages.
set(QV_SANITIZER_COMPILE_OPTIONS "" CACHE STRING "Compiler options of the sanitizers, a list")
set(QV_SANITIZER_LINK_OPTIONS "" CACHE STRING "Linker options of the sanitizers, a list")
add_compile_options(${QV_SANITIZER_COMPILE_OPTIONS})
add_link_options(${QV_SANITIZER_LINK_OPTIONS})
