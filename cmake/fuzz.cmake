# The fuzz build: every library is instrumented for libFuzzer and sanitized; only clang can do that.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KORVANDA_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -g
                    -Wno-unused-command-line-argument -Wno-ignored-optimization-argument)
add_link_options(-fsanitize=address,undefined)
