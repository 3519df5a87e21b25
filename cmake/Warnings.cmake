# The warning flags of every target of the project, as an interface library.
add_library(kv_warnings INTERFACE)
target_compile_options(kv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual -Wformat=2 -Wimplicit-fallthrough
  -Wnon-virtual-dtor -Wmissing-declarations)
# GCC 12 reports false positives of this kind through std::variant moves.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(kv_warnings INTERFACE -Wno-maybe-uninitialized)
endif()
# GCC 12 at -O3 takes std::string's inlined copies for overlapping memcpy
# calls of impossible sizes; later releases no longer do.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(kv_warnings INTERFACE -Wno-restrict)
endif()
if(KELVORN_WERROR)
  target_compile_options(kv_warnings INTERFACE -Werror)
endif()

function(kelvorn_warnings target)
  target_link_libraries(${target} PRIVATE kv_warnings)
endfunction()

# The sanitizers (KELVORN_SANITIZE) and the fuzzer's coverage (KELVORN_FUZZ),
# as an interface library: every layer links it PUBLIC, so each layer and
# whatever is built on one (programs, tests, fuzz targets) is compiled and
# linked with them. Empty in an ordinary build.
add_library(kv_sanitizers INTERFACE)
if(KELVORN_SANITIZE)
  target_compile_options(kv_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kv_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
if(KELVORN_FUZZ)
  # Everything is built with coverage for the fuzzer; the fuzz targets link its main.
  target_compile_options(kv_sanitizers INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(kv_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
