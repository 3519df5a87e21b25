# How the programs carry the C++ runtime. Built for development they have it
# linked in: a program that loads libstdc++ at start spends about two
# milliseconds on it before its first byte. A package build links it shared,
# as distributions do, and the package depends on libstdc++6. Sanitizer and
# fuzzer builds keep the shared runtime, as the sanitizers replace parts of it.
if(KELVORN_PACKAGING)
  option(KELVORN_STATIC_RUNTIME "Link the programs with the C++ runtime built in" OFF)
else()
  option(KELVORN_STATIC_RUNTIME "Link the programs with the C++ runtime built in" ON)
endif()

# Where the programs find the files installed with them: the data folder
# relative to the bin folder, so that an install can be moved. The build tree
# has the same layout (bin/ and share/kelvorn/ side by side).
set(KELVORN_DATA_DIR ${CMAKE_INSTALL_DATADIR}/kelvorn)
if(IS_ABSOLUTE ${KELVORN_DATA_DIR})
  set(KELVORN_DATA_FROM_BIN ${KELVORN_DATA_DIR})
else()
  if(IS_ABSOLUTE ${CMAKE_INSTALL_BINDIR})
    message(FATAL_ERROR "CMAKE_INSTALL_BINDIR is absolute but the data directory is not")
  endif()
  file(RELATIVE_PATH KELVORN_DATA_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${KELVORN_DATA_DIR})
  configure_file(${PROJECT_SOURCE_DIR}/demo/TUMBLEX.STY
                 ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${KELVORN_DATA_FROM_BIN}/TUMBLEX.STY COPYONLY)
endif()

# One of the two programs: warnings, the runtime, the settings it is built
# with, and its install. A stripping install (`cmake --install --strip`, the
# package) also drops the .comment section the compiler leaves.
function(kelvorn_program target)
  kelvorn_warnings(${target})
  if(KELVORN_STATIC_RUNTIME AND NOT KELVORN_SANITIZE AND NOT KELVORN_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  target_compile_definitions(${target} PRIVATE KELVORN_VERSION="${PROJECT_VERSION}"
                                               KELVORN_DATA_FROM_BIN="${KELVORN_DATA_FROM_BIN}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(installed ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>)
  if(NOT IS_ABSOLUTE ${CMAKE_INSTALL_BINDIR})
    set(installed \${CMAKE_INSTALL_PREFIX}/${installed})
  endif()
  if(CMAKE_OBJCOPY)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                        \"\$ENV{DESTDIR}${installed}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endif()
endfunction()
