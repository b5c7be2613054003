# Read by ctest once every test is defined (see CMakeLists.txt beside this file): the
# factor MERVANTIC_TEST_PATIENCE in ctest's environment, 1 when unset or empty.
set(mervantic_patience "$ENV{MERVANTIC_TEST_PATIENCE}")
if(mervantic_patience STREQUAL "")
  set(mervantic_patience 1)
elseif(NOT mervantic_patience MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR
          "MERVANTIC_TEST_PATIENCE is '${mervantic_patience}', not a whole number of 1 or more")
endif()

# mervantic_scale_timeouts(SECONDS [TEST...]): the TIMEOUT of each test, configured as
# SECONDS, times the factor.
function(mervantic_scale_timeouts seconds)
  if(mervantic_patience EQUAL 1 OR NOT ARGN)
    return()
  endif()
  math(EXPR scaled "${seconds} * ${mervantic_patience}")
  set_tests_properties(${ARGN} PROPERTIES TIMEOUT ${scaled})
endfunction()
