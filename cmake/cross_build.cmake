# Configures and builds a cross build; `make windows`, `make arm` and `make test` run
# this before the tests:
#   cmake -DCROSS=windows|arm -DBUILD_DIR=DIR [-DJOBS=n] -P cmake/cross_build.cmake
# windows: the 64-bit DLL and the Windows test host, which the tests only read.
# arm: the effect, the host's blur engine and their tests for aarch64, which the tests
# run under qemu-aarch64.
# Configuring each time is cheap once done, and recovers from a configure that failed.
if(NOT BUILD_DIR OR NOT CROSS MATCHES "^(windows|arm)$")
  message(FATAL_ERROR "usage: cmake -DCROSS=windows|arm -DBUILD_DIR=DIR [-DJOBS=n] -P cross_build.cmake")
endif()
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(NOT JOBS)
  cmake_host_system_information(RESULT JOBS QUERY NUMBER_OF_LOGICAL_CORES)
endif()

if(CROSS STREQUAL "windows")
  set(tools x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres)
  set(packages "g++-mingw-w64-x86-64 and binutils-mingw-w64-x86-64")
  set(toolchain mingw-w64-x86_64.cmake)
  set(only MATTRIM_EFFECT_ONLY)
  set(what "the Windows DLL")
else()
  set(tools aarch64-linux-gnu-g++ qemu-aarch64)
  set(packages "g++-aarch64-linux-gnu and qemu-user")
  set(toolchain aarch64-linux-gnu.cmake)
  set(only MATTRIM_ENGINE_ONLY)
  set(what "the aarch64 effect and engine")
  # GoogleTest for aarch64 is built from Debian's sources.
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "/usr/src/googletest not found: install googletest "
                        "(scripts/install-deps.sh arm)")
  endif()
endif()

foreach(tool ${tools})
  find_program(found ${tool})
  if(NOT found)
    message(FATAL_ERROR "${tool} not found: install ${packages} (scripts/install-deps.sh ${CROSS})")
  endif()
  unset(found CACHE)
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${source_dir} -B ${BUILD_DIR}
          --toolchain ${CMAKE_CURRENT_LIST_DIR}/${toolchain} -D${only}=ON -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring ${what} in ${BUILD_DIR} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel ${JOBS}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building ${what} in ${BUILD_DIR} failed")
endif()
