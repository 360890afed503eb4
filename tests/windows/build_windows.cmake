# Builds the configured cross build; the tests that read it run after this.
if(NOT EXISTS ${BUILD_DIR}/CMakeCache.txt)
  message(FATAL_ERROR "no Windows build in ${BUILD_DIR}: run `make windows` first")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building ${BUILD_DIR} failed")
endif()
