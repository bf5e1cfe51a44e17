# Installing the family the Unix way: the tools that were built into bin/,
# their manual pages and the family page, the README and the example files.
# Honours DESTDIR:  DESTDIR=/tmp/root cmake --install build/default
include(GNUInstallDirs)

# The same modes whatever the installing user's umask (Debian 13 gives users
# 0002): folders 0755, programs 0755 and other files 0644.
set(KESTRA_PROGRAM_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${KESTRA_PROGRAM_PERMISSIONS})

# The pages carry the project version in their footer.
set(KESTRA_MAN_DIR ${CMAKE_BINARY_DIR}/man)
foreach(page IN LISTS KESTRA_TOOLS)
  configure_file(${CMAKE_SOURCE_DIR}/tools/${page}/${page}.1 ${KESTRA_MAN_DIR}/${page}.1 @ONLY)
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/tools/kestra.7 ${KESTRA_MAN_DIR}/kestra.7 @ONLY)

install(TARGETS ${KESTRA_BUILT_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool IN LISTS KESTRA_BUILT_TOOLS)
  install(FILES ${KESTRA_MAN_DIR}/${tool}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${KESTRA_MAN_DIR}/kestra.7 DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN run.sh PERMISSIONS ${KESTRA_PROGRAM_PERMISSIONS})
