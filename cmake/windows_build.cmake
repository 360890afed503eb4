# Configures and builds the Windows cross build; `make windows` and `make test` run
# this before the tests, which only read the result:
#   cmake -DBUILD_DIR=build-win [-DJOBS=n] -P cmake/windows_build.cmake
# Configuring each time is cheap once done, and recovers from a configure that failed.
if(NOT BUILD_DIR)
  message(FATAL_ERROR "usage: cmake -DBUILD_DIR=DIR [-DJOBS=n] -P windows_build.cmake")
endif()
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(NOT JOBS)
  cmake_host_system_information(RESULT JOBS QUERY NUMBER_OF_LOGICAL_CORES)
endif()

foreach(tool x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres)
  find_program(found ${tool})
  if(NOT found)
    message(FATAL_ERROR "${tool} not found: install g++-mingw-w64-x86-64 and "
                        "binutils-mingw-w64-x86-64 (scripts/install-deps.sh windows)")
  endif()
  unset(found CACHE)
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${source_dir} -B ${BUILD_DIR}
          --toolchain ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake
          -DMATTRIM_EFFECT_ONLY=ON -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the Windows build in ${BUILD_DIR} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel ${JOBS}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the Windows DLL in ${BUILD_DIR} failed")
endif()
