# Every library the build looks for, each with the Debian package that
# provides it (tools/debian-packages.txt lists them for the make targets).
# What is missing is reported at the end, all at once, with the command that
# installs it.
#
# To add a library: find it here, under the option that builds its user,
# and name its package with qv_needs(FOUND_VARIABLE DEBIAN_PACKAGE).

include(${CMAKE_CURRENT_LIST_DIR}/MissingPackages.cmake)
# A toolchain file names what its compiler lacks.
set(QV_MISSING_PACKAGES ${QV_TOOLCHAIN_MISSING_PACKAGES})
macro(qv_needs found debian_package)
  if(NOT ${found})
    list(APPEND QV_MISSING_PACKAGES ${debian_package})
  endif()
endmacro()

# Libraries of a 32-bit x86 Linux build come from Debian's i386 packages.
set(QV_TARGET_PACKAGE_SUFFIX "")
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE STREQUAL "i386-linux-gnu")
  set(QV_TARGET_PACKAGE_SUFFIX ":i386")
endif()

if(QV_BUILD_ANALYZER AND NOT WIN32)
  # The analyzer's manual page is compressed as Debian installs it.
  find_program(QV_GZIP gzip)
  qv_needs(QV_GZIP gzip)
endif()

if(QV_BUILD_ANALYZER OR QV_BUILD_FUZZERS)
  find_package(PkgConfig QUIET)
  qv_needs(PKG_CONFIG_FOUND pkgconf)
  find_package(pugixml QUIET)
  qv_needs(pugixml_FOUND libpugixml-dev)
  find_path(PCAP_INCLUDE_DIR pcap/pcap.h)
  find_library(PCAP_LIBRARY pcap)
  qv_needs(PCAP_INCLUDE_DIR libpcap-dev)
  qv_needs(PCAP_LIBRARY libpcap-dev)
  # One target for libpcap, its headers a system include of whoever links it.
  if(PCAP_INCLUDE_DIR AND PCAP_LIBRARY AND NOT TARGET PCAP::PCAP)
    add_library(PCAP::PCAP UNKNOWN IMPORTED)
    set_target_properties(PCAP::PCAP PROPERTIES
      IMPORTED_LOCATION ${PCAP_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${PCAP_INCLUDE_DIR})
  endif()
  # Compressed captures (ZLIB::ZLIB, PkgConfig::ZSTD, PkgConfig::LZ4) and
  # regular expressions (PkgConfig::PCRE2).
  find_package(ZLIB QUIET)
  qv_needs(ZLIB_FOUND zlib1g-dev)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(ZSTD QUIET IMPORTED_TARGET libzstd)
    qv_needs(ZSTD_FOUND libzstd-dev)
    pkg_check_modules(LZ4 QUIET IMPORTED_TARGET liblz4)
    qv_needs(LZ4_FOUND liblz4-dev)
    pkg_check_modules(PCRE2 QUIET IMPORTED_TARGET libpcre2-8)
    qv_needs(PCRE2_FOUND libpcre2-dev)
  endif()
endif()

# --metrics serves the counters through prometheus-cpp's exposer, whose
# HTTP server is civetweb (its callbacks answer other paths and methods).
if(QV_BUILD_ANALYZER)
  find_package(prometheus-cpp CONFIG QUIET)
  qv_needs(prometheus-cpp_FOUND prometheus-cpp-dev)
  find_package(civetweb CONFIG QUIET)
  qv_needs(civetweb_FOUND libcivetweb-dev)
endif()

# The session report compiles Chart.js in.
if(QV_BUILD_ANALYZER)
  find_file(QV_CHART_JS chart.min.js PATHS /usr/share/javascript/chart.js NO_DEFAULT_PATH
    DOC "Chart.js from Debian's libjs-chart.js, compiled into the session report")
  qv_needs(QV_CHART_JS libjs-chart.js)
endif()

# The end-to-end tests and the capture fuzzer check the JSON they read.
if((QV_BUILD_TESTS AND QV_BUILD_ANALYZER AND NOT WIN32) OR QV_BUILD_FUZZERS)
  find_package(RapidJSON QUIET)
  qv_needs(RapidJSON_FOUND rapidjson-dev)
endif()

# A cross build finds no GoogleTest for its target installed: it builds one
# from the source Debian ships, inside its own build tree.
set(QV_GTEST_SOURCE_DIR "" CACHE PATH "GoogleTest's source, built here instead of an installed one")
if(QV_BUILD_TESTS)
  if(QV_GTEST_SOURCE_DIR)
    if(NOT EXISTS ${QV_GTEST_SOURCE_DIR}/CMakeLists.txt)
      list(APPEND QV_MISSING_PACKAGES googletest)
    endif()
  else()
    find_package(GTest QUIET)
    qv_needs(GTest_FOUND libgtest-dev${QV_TARGET_PACKAGE_SUFFIX})
  endif()
endif()

if(QV_BUILD_BENCHMARKS)
  find_package(benchmark QUIET)
  qv_needs(benchmark_FOUND libbenchmark-dev)
endif()

# Clang's sanitizer and libFuzzer runtimes are packaged apart from clang
# itself: a program built with the sanitizer options (and as a fuzz target)
# must link.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (QV_SANITIZER_COMPILE_OPTIONS OR QV_BUILD_FUZZERS))
  include(CheckCXXSourceCompiles)
  list(JOIN QV_SANITIZER_COMPILE_OPTIONS " " CMAKE_REQUIRED_FLAGS)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${QV_SANITIZER_LINK_OPTIONS})
  if(QV_BUILD_FUZZERS)
    list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
  endif()
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
  ]] QV_SANITIZER_RUNTIMES_LINK)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  string(REGEX MATCH "^[0-9]+" QV_CLANG_MAJOR "${CMAKE_CXX_COMPILER_VERSION}")
  qv_needs(QV_SANITIZER_RUNTIMES_LINK libclang-rt-${QV_CLANG_MAJOR}-dev)
  if(NOT QV_SANITIZER_RUNTIMES_LINK)
    unset(QV_SANITIZER_RUNTIMES_LINK CACHE)  # tested again once installed
  endif()
endif()

if(QV_MISSING_PACKAGES)
  # CMake's detection of a compiler that could not link is forgotten, so
  # that the next configuration detects it anew.
  if(QV_TOOLCHAIN_MISSING_PACKAGES)
    file(REMOVE_RECURSE ${CMAKE_PLATFORM_INFO_DIR})
  endif()
  qv_stop_for_missing_packages(${QV_MISSING_PACKAGES})
endif()
