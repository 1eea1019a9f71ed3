# Read by ctest before the test list (TEST_INCLUDE_FILES): the time limits are written for
# Wine on this kind of machine, and a slower world (the emulated machine) sets
# OVRIN_WAIT_FACTOR, a whole number, by which every limit grows when the tests run.
# The policy is set inside a scope of its own: a policy set by an included file would leak
# into ctest's test list, and ctest warns of that (CMP0011). A function keeps the policies
# of where it was defined.
cmake_policy(PUSH)
cmake_policy(SET CMP0007 NEW)
set(ovrin_wait_factor "$ENV{OVRIN_WAIT_FACTOR}")
if(ovrin_wait_factor MATCHES "^[1-9][0-9]?$" AND NOT ovrin_wait_factor EQUAL 1)
  function(set_tests_properties)
    set(args "${ARGV}")
    list(FIND args TIMEOUT at)
    if(at GREATER -1)
      math(EXPR at "${at} + 1")
      list(GET args ${at} limit)
      math(EXPR limit "${limit} * ${ovrin_wait_factor}")
      list(REMOVE_AT args ${at})
      list(INSERT args ${at} ${limit})
    endif()
    _set_tests_properties(${args})
  endfunction()
endif()
cmake_policy(POP)
