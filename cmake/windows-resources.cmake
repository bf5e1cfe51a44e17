# kestra_windows_resources(TARGET DESCRIPTION): the .exe carries a
# manifest (the UTF-8 code page, long paths, the Windows versions it knows)
# and version information: the product, the project's version and the
# description.  The tools have them, and so have the test programs that
# start them or stand in for them, which must share their code page.
enable_language(RC)
set(KESTRA_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
string(REPLACE . , KESTRA_VERSION_COMMAS ${KESTRA_VERSION_QUAD})
function(kestra_windows_resources target description)
  set(KESTRA_TOOL ${target})
  set(KESTRA_DESCRIPTION ${description})
  set(KESTRA_MANIFEST ${CMAKE_BINARY_DIR}/resources/${target}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/tool.manifest.in ${KESTRA_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/tool.rc.in ${CMAKE_BINARY_DIR}/resources/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/resources/${target}.rc)
  set_property(SOURCE ${CMAKE_BINARY_DIR}/resources/${target}.rc APPEND PROPERTY OBJECT_DEPENDS ${KESTRA_MANIFEST})
endfunction()
