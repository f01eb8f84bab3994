# Builds TARGET (a unit that must not compile) in BUILD_DIR and passes when
# the build fails with exactly COUNT refusals matching PATTERN, so that a
# unit failing for any other reason (a missing header, a typo) fails the
# test instead of passing it.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
set(all "${out}${err}")
string(REGEX MATCHALL "${PATTERN}" hits "${all}")
list(LENGTH hits found)
if(rc EQUAL 0)
  message(FATAL_ERROR "${TARGET} compiled, but must not")
endif()
if(NOT found EQUAL COUNT)
  message(FATAL_ERROR "${TARGET}: ${found} refusals matching '${PATTERN}', expected ${COUNT}:\n${all}")
endif()
message(STATUS "${TARGET}: refused ${found} times, as it must be")
