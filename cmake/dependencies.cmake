# Third-party code is installed on the machine by scripts/setup-deps, never kept in this tree.

# tinyxml2 from Debian's source package, compiled for the target.
if(NOT TINYXML2_SOURCE_DIR)
  file(GLOB _tinyxml_dirs LIST_DIRECTORIES true /var/cache/ovrin-uninstall-deps/tinyxml2-*)
  list(SORT _tinyxml_dirs)
  list(GET _tinyxml_dirs -1 TINYXML2_SOURCE_DIR)
endif()
if(NOT EXISTS "${TINYXML2_SOURCE_DIR}/tinyxml2.cpp")
  message(FATAL_ERROR "tinyxml2 sources not found (run scripts/setup-deps or set TINYXML2_SOURCE_DIR)")
endif()
add_library(tinyxml2 STATIC ${TINYXML2_SOURCE_DIR}/tinyxml2.cpp)
target_include_directories(tinyxml2 SYSTEM PUBLIC ${TINYXML2_SOURCE_DIR})

# GoogleTest from the sources that Debian's googletest package installs.
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
