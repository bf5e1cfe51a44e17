# Run by cpack -G DEB once the package's files are staged: adds what a
# Debian package carries beside them (the copyright file, the Debian
# changelog and lintian's overrides), compresses the manual pages and the
# changelog and sets every mode, as Debian's policy asks.  gzip -n keeps names and times out of the archives,
# so that the same tree gives the same package.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# The package's Depends come from dpkg-shlibdeps (of dpkg-dev), which cpack
# runs on the binaries as file tells them apart; without it cpack would
# build the package with no Depends at all and say nothing.
find_program(KESTRA_SHLIBDEPS dpkg-shlibdeps)
find_program(KESTRA_FILE file)
set(missing "")
if(NOT KESTRA_SHLIBDEPS)
  list(APPEND missing "dpkg-shlibdeps (of dpkg-dev)")
endif()
if(NOT KESTRA_FILE)
  list(APPEND missing "file")
endif()
if(missing)
  list(JOIN missing " and " missing)
  message(FATAL_ERROR "the package's dependencies cannot be computed without ${missing}; "
                      "as root: apt-get install dpkg-dev file")
endif()

set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})

# The copyright file in the machine-readable format, from LICENSE: its
# copyright line, then the rest as the licence's text (each line indented
# by one blank, an empty line written as " .").
file(READ ${CPACK_KESTRA_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no copyright line followed by its terms")
endif()
set(holder "${CMAKE_MATCH_1}")
set(terms "${CMAKE_MATCH_2}")
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(WRITE ${doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${holder}
License: ISC
 ${terms}
")

file(COPY_FILE ${CPACK_KESTRA_SOURCE_DIR}/cmake/debian/changelog ${doc}/changelog.Debian)
file(MAKE_DIRECTORY ${root}/share/lintian/overrides)
file(COPY_FILE ${CPACK_KESTRA_SOURCE_DIR}/cmake/debian/lintian-overrides
     ${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME})
file(GLOB pages ${root}/share/man/man*/*)
foreach(file IN LISTS pages ITEMS ${doc}/changelog.Debian)
  execute_process(COMMAND gzip -9 -n -f ${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Files written here, and folders cpack made, take the umask's modes: under
# a umask of 0002 they would be group-writable.  Set them all: folders and
# programs 0755, everything else 0644.
file(GLOB_RECURSE entries LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
set(programs "")
set(others "")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${entry} OR entry MATCHES "^${root}/bin/[^/]+$" OR entry STREQUAL "${doc}/examples/run.sh")
    list(APPEND programs ${entry})
  else()
    list(APPEND others ${entry})
  endif()
endforeach()
file(CHMOD ${CPACK_TEMPORARY_DIRECTORY} ${programs} PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD ${others} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
