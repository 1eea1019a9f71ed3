# Nearly every file includes the Windows headers and the same few standard headers, and every
# test file GoogleTest's: parsing them once per build instead of once per file halves the
# builds. One precompiled header for the program's code, reused by its libraries and the
# test programs (fixtures), and one with GoogleTest for the test executables.
set(ovrin_pch_headers
  ${CMAKE_SOURCE_DIR}/base/win/windows_include.h
  <algorithm> <atomic> <cstdint> <map> <memory> <optional> <string> <string_view> <utility>
  <vector>)

# True when the target compiles C++ of its own.
function(ovrin_compiles_cxx target out)
  set(${out} FALSE PARENT_SCOPE)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cc|cpp)$")
  if(sources)
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

function(ovrin_targets_of dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    ovrin_targets_of(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

target_precompile_headers(base PRIVATE ${ovrin_pch_headers})
if(TARGET test_support)
  target_precompile_headers(test_support PRIVATE ${ovrin_pch_headers} <gtest/gtest.h>)
endif()

set(ovrin_test_programs base_tests engine_tests task_tests uninstall_tests)
ovrin_targets_of(${CMAKE_SOURCE_DIR}/Uninstall uninstall_targets)
ovrin_targets_of(${CMAKE_SOURCE_DIR}/tests other_targets)
foreach(target setup_engine setup_tasks ${uninstall_targets} ${other_targets})
  if(target STREQUAL "test_support")
    continue()
  endif()
  ovrin_compiles_cxx(${target} cxx)
  if(NOT cxx)
    continue()
  endif()
  if(target IN_LIST ovrin_test_programs)
    target_precompile_headers(${target} REUSE_FROM test_support)
  else()
    target_precompile_headers(${target} REUSE_FROM base)
  endif()
endforeach()
