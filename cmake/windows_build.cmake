# Configures the Windows cross build once, then builds it. `make windows` runs this,
# and so do the tests that read the DLL, so both build it the same way:
#   cmake -DBUILD_DIR=build-win [-DJOBS=n] -P cmake/windows_build.cmake
if(NOT BUILD_DIR)
  message(FATAL_ERROR "usage: cmake -DBUILD_DIR=DIR [-DJOBS=n] -P windows_build.cmake")
endif()
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(NOT JOBS)
  cmake_host_system_information(RESULT JOBS QUERY NUMBER_OF_LOGICAL_CORES)
endif()

if(NOT EXISTS ${BUILD_DIR}/CMakeCache.txt)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${source_dir} -B ${BUILD_DIR}
            --toolchain ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake
            -DMATTRIM_EFFECT_ONLY=ON -DCMAKE_BUILD_TYPE=Release
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring the Windows build in ${BUILD_DIR} failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel ${JOBS}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the Windows DLL in ${BUILD_DIR} failed")
endif()
