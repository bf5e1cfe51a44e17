# The Windows package:  cpack -G ZIP  in the Windows build folder gives
# kestra-<version>-win64.zip, one folder holding the eight .exe files, the
# Windows README, the licence, the manual pages as HTML and the example
# files, for unpacking anywhere.
find_program(KESTRA_MANDOC mandoc REQUIRED)

# Each .exe's description is its manual page's one line.
foreach(tool IN LISTS KESTRA_BUILT_TOOLS)
  file(STRINGS ${CMAKE_SOURCE_DIR}/tools/${tool}/${tool}.1 line REGEX "^\\.Nd " LIMIT_COUNT 1)
  string(REGEX REPLACE "^\\.Nd +" "" line "${line}")
  kestra_windows_resources(${tool} "${tool} - ${line}")
endforeach()

set(KESTRA_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(man_pages)
foreach(page IN LISTS KESTRA_TOOLS ITEMS kestra)
  set(section 1)
  set(source ${CMAKE_SOURCE_DIR}/tools/${page}/${page}.1)
  if(page STREQUAL kestra)
    set(section 7)
    set(source ${CMAKE_SOURCE_DIR}/tools/kestra.7)
  endif()
  # One source per page: the version in its footer, and its register
  # "windows" set, which picks the Windows words where they differ.
  file(READ ${source} text)
  string(REPLACE "\n.nr windows 0\n" "\n.nr windows 1\n" text "${text}")
  file(CONFIGURE OUTPUT ${KESTRA_MAN_DIR}/${page}.${section} CONTENT "${text}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  # Each reference to a page of the family links to its HTML beside it.
  add_custom_command(OUTPUT ${KESTRA_MAN_DIR}/${page}.html
                     COMMAND sh -c "\"$0\" -T html -O man=%N.html \"$1\" > \"$2\"" ${KESTRA_MANDOC}
                             ${KESTRA_MAN_DIR}/${page}.${section} ${KESTRA_MAN_DIR}/${page}.html
                     DEPENDS ${KESTRA_MAN_DIR}/${page}.${section} VERBATIM)
  list(APPEND man_pages ${KESTRA_MAN_DIR}/${page}.html)
endforeach()
add_custom_target(man_html ALL DEPENDS ${man_pages})

install(TARGETS ${KESTRA_BUILT_TOOLS} RUNTIME DESTINATION .)
# The README is Windows' own, in CR LF; the examples come without their
# POSIX shell script.
configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/README.txt ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION examples PATTERN run.sh EXCLUDE)
if(EXISTS ${CMAKE_SOURCE_DIR}/LICENSE)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION .)
endif()
install(FILES ${man_pages} DESTINATION man)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kestra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KESTRA authors")
set(CPACK_PACKAGE_FILE_NAME kestra-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
