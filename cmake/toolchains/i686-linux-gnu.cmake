# 32-bit x86 Linux with the host's multilib g++ (-m32). Libraries of the
# i386 architecture (GoogleTest among them) are looked for in Debian's
# multiarch folder for it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

# Without g++-multilib, g++ -m32 links no C++ program. That is found here,
# and CMake's own compiler test skipped, so that cmake/Dependencies.cmake
# names the package with the other missing ones.
get_property(QV_IN_TRY_COMPILE GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT QV_IN_TRY_COMPILE)
  set(QV_M32_PROBE ${CMAKE_BINARY_DIR}/CMakeFiles/m32-probe)
  file(WRITE ${QV_M32_PROBE}.cpp "#include <string>\nint main() { return static_cast<int>(std::string().size()); }\n")
  execute_process(COMMAND g++ -m32 ${QV_M32_PROBE}.cpp -o ${QV_M32_PROBE}
    RESULT_VARIABLE QV_M32_LINK_STATUS OUTPUT_QUIET ERROR_QUIET)
  if(NOT QV_M32_LINK_STATUS EQUAL 0)
    set(QV_TOOLCHAIN_MISSING_PACKAGES g++-multilib)
    set(CMAKE_CXX_COMPILER_WORKS TRUE)
  endif()
endif()

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)

set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
