# Warnings, the include root and the sanitizers: every target of the project links
# mattrim_options. The project includes this, and so does resources/tools when a
# cross build builds that folder on its own.
add_library(mattrim_options INTERFACE)
get_filename_component(mattrim_source_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
target_include_directories(mattrim_options INTERFACE ${mattrim_source_root})
target_compile_options(mattrim_options INTERFACE -Wall -Wextra -Wpedantic)
# No fused multiply-add: the blur engine's AVX2 and AVX-512 builds and every Arm
# build have it, and float would round otherwise than on the baseline x86 build.
target_compile_options(mattrim_options INTERFACE -ffp-contract=off)
if(MATTRIM_SANITIZE)
  target_compile_options(mattrim_options INTERFACE
    -fsanitize=${MATTRIM_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(mattrim_options INTERFACE -fsanitize=${MATTRIM_SANITIZE})
  # GCC 12's LeakSanitizer misreads the dynamic TLS of a dlopen'ed module (the frei0r
  # bridge's worker threads) and crashes at exit; in static TLS it reads them right.
  target_compile_options(mattrim_options INTERFACE -ftls-model=initial-exec)
endif()
