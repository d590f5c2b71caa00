# `cpack -G DEB` (make package): a Debian package of what `cmake --install`
# installs, under /usr. dpkg-shlibdeps reads the binaries for the packages
# they need; the analyzer's own libraries, found beside it in the build
# tree, are the package's own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qvo-analyze)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Qvp_RFC_3344_MIP developers <qvo-analyze@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "decode Mobile IP and 3GPP2 A11 signalling in captures")
# The summary is the description's first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "qvo-analyze loads a protocol-decoder plug-in for Mobile IPv4 registration
signalling (RFC 3344) and 3GPP2 A11 signalling between PCF and PDSN, and
prints what it decodes from pcap and pcapng captures or live traffic: text,
attributes, JSON Lines, fields for scripts, statistics and sessions, with
display filters on the decoded values.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${QV_OUTPUT_DIR})
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed programs carry no debugging sections.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# cpack installs from the build tree as it is: the package tests make it
# while other tests run the built programs, which a rebuild would replace.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
include(CPack)
