# 32-bit Windows with Debian's MinGW-w64 cross compiler, in its POSIX thread
# model, which the C++ threads and mutexes need. The C++ and thread runtimes
# are linked statically, so that every module needs only Windows' own
# libraries and the project's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(QV_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/../MissingPackages.cmake)
find_program(QV_MINGW_CXX ${QV_MINGW_PREFIX}-g++-posix)
find_program(QV_MINGW_WINDRES ${QV_MINGW_PREFIX}-windres)
set(QV_MINGW_MISSING "")
if(NOT QV_MINGW_CXX)
  list(APPEND QV_MINGW_MISSING g++-mingw-w64-i686)
endif()
if(NOT QV_MINGW_WINDRES)
  list(APPEND QV_MINGW_MISSING binutils-mingw-w64-i686)
endif()
if(QV_MINGW_MISSING)
  qv_stop_for_missing_packages(${QV_MINGW_MISSING})
endif()

set(CMAKE_C_COMPILER ${QV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
