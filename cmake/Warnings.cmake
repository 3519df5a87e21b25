# Warning flags for every target of the project.
function(kelvorn_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual -Wformat=2 -Wimplicit-fallthrough
    -Wnon-virtual-dtor -Wmissing-declarations)
  # GCC 12 reports false positives of this kind through std::variant moves.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(KELVORN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Tests, fuzz targets and benchmarks see every layer that exists.
function(kelvorn_link_layers target)
  foreach(layer kv_shell kv_purge kv_platform)
    if(TARGET ${layer})
      target_link_libraries(${target} PRIVATE ${layer})
    endif()
  endforeach()
endfunction()
