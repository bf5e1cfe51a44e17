# The Debian package:  cpack -G DEB  in a build folder gives
# kestra_<version>-<release>_<arch>.deb with what cmake/install.cmake installs, under /usr.
set(KESTRA_PACKAGE_MAINTAINER "KESTRA authors <kestra@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KESTRA authors")
set(CPACK_PACKAGE_CONTACT ${KESTRA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small DOS-heritage text tools: search, WordStar, listings, loans")
set(CPACK_PACKAGE_DESCRIPTION
    "KESTRA is a family of eight small command-line tools that keep their DOS
manners: CR LF line ends on output, CR dropped and Ctrl-Z ending text input.
serkel finds lines in many files ignoring case, pelmo converts WordStar
documents, brelo joins lines into paragraphs, vandry shows any input
readably with hex for control bytes, quorin numbers lines, tamby prints a
loan schedule, hoxel prints the date and time, and zett sends ANSI control
sequences to the terminal.")
set(CPACK_STRIP_FILES ON)

# The package's first release of this version: Version 1.0.0-1, the
# number cmake/debian/changelog begins with.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTRA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends: from the libraries the binaries link (dpkg-shlibdeps, of dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The copyright file, the Debian changelog and compressed pages.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian/files.cmake)
set(CPACK_KESTRA_SOURCE_DIR ${CMAKE_SOURCE_DIR})

include(CPack)
