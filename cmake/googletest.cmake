# GoogleTest, as GTest::gtest_main. Native builds use the system's package.
# Cross builds compile it from its sources with the cross compiler (no
# package of it exists for those targets); BB_GOOGLETEST_SOURCE_DIR names
# the sources, by default where Debian's googletest package puts them.
if(CMAKE_CROSSCOMPILING)
  set(BB_GOOGLETEST_SOURCE_DIR /usr/src/googletest/googletest
      CACHE PATH "GoogleTest's sources, compiled by cross builds")
  if(NOT EXISTS ${BB_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's sources are not in ${BB_GOOGLETEST_SOURCE_DIR}: "
                        "install googletest or set BB_GOOGLETEST_SOURCE_DIR")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${BB_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
