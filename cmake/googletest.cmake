# GoogleTest built for the target from Debian's source package (googletest),
# for a target that has no GoogleTest installed: a cross build.  Gives the
# same GTest::gtest and GTest::gtest_main as an installed one.
set(KESTRA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source, built for the target")
if(EXISTS ${KESTRA_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KESTRA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest is not held to the family's warnings.
  foreach(target gtest gtest_main)
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS -w)
    if(NOT TARGET GTest::${target})
      add_library(GTest::${target} ALIAS ${target})
    endif()
  endforeach()
endif()
