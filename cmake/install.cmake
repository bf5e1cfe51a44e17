# Installing the family the Unix way: the tools that were built into bin/,
# their manual pages and the family page, the README and the example files.
# Honours DESTDIR:  DESTDIR=/tmp/root cmake --install build/default
# Each install into a prefix (without DESTDIR) is recorded in the build
# folder, and  cmake [-D PREFIX=...] -P build/default/uninstall.cmake
# takes it away again (cmake/uninstall.cmake).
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

# The record of an install: the folders it made and the files it wrote,
# each with its digest, in installs/ of the build folder, one list per
# prefix.  The build's install_manifest.txt cannot serve: it holds the last
# install only, whatever its prefix, and cpack writes it too.  The first
# rule notes the folders missing before the install, the last one writes
# the list.
set(KESTRA_INSTALLS_DIR ${CMAKE_BINARY_DIR}/installs)
set(folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_MANDIR}/man7
            ${CMAKE_INSTALL_DOCDIR}/examples)
install(CODE "set(kestra_folders \"${folders}\")
set(kestra_installs_dir \"${KESTRA_INSTALLS_DIR}\")")
install(CODE [[
  set(kestra_made "")
  if("$ENV{DESTDIR}" STREQUAL "")
    if(NOT EXISTS "${CMAKE_INSTALL_PREFIX}")
      list(APPEND kestra_made "${CMAKE_INSTALL_PREFIX}")
    endif()
    foreach(folder IN LISTS kestra_folders)
      set(path "${CMAKE_INSTALL_PREFIX}")
      string(REPLACE "/" ";" parts "${folder}")
      foreach(part IN LISTS parts)
        string(APPEND path "/${part}")
        if(NOT EXISTS "${path}")
          list(APPEND kestra_made "${path}")
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES kestra_made)
  endif()
]])

install(TARGETS ${KESTRA_BUILT_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool IN LISTS KESTRA_BUILT_TOOLS)
  install(FILES ${KESTRA_MAN_DIR}/${tool}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${KESTRA_MAN_DIR}/kestra.7 DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN run.sh PERMISSIONS ${KESTRA_PROGRAM_PERMISSIONS})

# Last: the list for this prefix, joined to what an earlier install there
# recorded and is still in place.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    string(SHA1 key "${CMAKE_INSTALL_PREFIX}")
    string(SUBSTRING "${key}" 0 16 key)
    set(record "${kestra_installs_dir}/${key}.txt")
    set(folders "${kestra_made}")
    set(files "${CMAKE_INSTALL_MANIFEST_FILES}")
    if(EXISTS "${record}")
      file(STRINGS "${record}" lines)
      foreach(line IN LISTS lines)
        if(line MATCHES "^folder (.+)$")
          set(path "${CMAKE_MATCH_1}")
          if(IS_DIRECTORY "${path}")
            list(APPEND folders "${path}")
          endif()
        elseif(line MATCHES "^file [0-9a-f]+ (.+)$")
          set(path "${CMAKE_MATCH_1}")
          if(EXISTS "${path}")
            list(APPEND files "${path}")
          endif()
        endif()
      endforeach()
    endif()
    list(REMOVE_DUPLICATES folders)
    list(REMOVE_DUPLICATES files)
    set(text "prefix ${CMAKE_INSTALL_PREFIX}\n")
    foreach(folder IN LISTS folders)
      string(APPEND text "folder ${folder}\n")
    endforeach()
    foreach(path IN LISTS files)
      file(SHA256 "${path}" digest)
      string(APPEND text "file ${digest} ${path}\n")
    endforeach()
    file(WRITE "${record}" "${text}")
  endif()
]])
configure_file(${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake ${CMAKE_BINARY_DIR}/uninstall.cmake @ONLY)
