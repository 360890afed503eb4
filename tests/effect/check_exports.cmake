# Fails unless `nm -D --defined-only LIBRARY` lists EffectMainExtra and nothing else.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${listing}")
list(TRANSFORM names STRIP)
if(NOT names STREQUAL "EffectMainExtra")
  message(FATAL_ERROR "${LIBRARY} defines for others: ${names}")
endif()
