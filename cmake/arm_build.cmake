# Configures and builds the aarch64 cross build (the effect, the host's blur engine
# and their tests); `make arm` and `make test` run this before the tests, which run
# its programs under qemu-aarch64:
#   cmake -DBUILD_DIR=build-arm [-DJOBS=n] -P cmake/arm_build.cmake
# Configuring each time is cheap once done, and recovers from a configure that failed.
if(NOT BUILD_DIR)
  message(FATAL_ERROR "usage: cmake -DBUILD_DIR=DIR [-DJOBS=n] -P arm_build.cmake")
endif()
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(NOT JOBS)
  cmake_host_system_information(RESULT JOBS QUERY NUMBER_OF_LOGICAL_CORES)
endif()

foreach(tool aarch64-linux-gnu-g++ qemu-aarch64)
  find_program(found ${tool})
  if(NOT found)
    message(FATAL_ERROR "${tool} not found: install g++-aarch64-linux-gnu and qemu-user "
                        "(scripts/install-deps.sh arm)")
  endif()
  unset(found CACHE)
endforeach()
if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
  message(FATAL_ERROR "/usr/src/googletest not found: install googletest "
                      "(scripts/install-deps.sh arm)")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${source_dir} -B ${BUILD_DIR}
          --toolchain ${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake
          -DMATTRIM_ENGINE_ONLY=ON -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the aarch64 build in ${BUILD_DIR} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel ${JOBS}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the aarch64 effect and engine in ${BUILD_DIR} failed")
endif()
