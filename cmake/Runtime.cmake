# The installed programs carry the C++ runtime inside them: a program that
# loads libstdc++ at start spends about two milliseconds on it before its
# first byte. Sanitizer and fuzzer builds keep the shared runtime, as the
# sanitizers replace parts of it.
option(KELVORN_STATIC_RUNTIME "Link the programs with the C++ runtime built in" ON)

function(kelvorn_program_runtime target)
  if(KELVORN_STATIC_RUNTIME AND NOT KELVORN_SANITIZE AND NOT KELVORN_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
