# A build for a distribution package (-DKELVORN_PACKAGING=ON): the C++
# runtime shared (unless KELVORN_STATIC_RUNTIME says otherwise) and the
# hardening flags of dpkg-buildflags (fortified functions, stack protector,
# PIE, relro and bindnow).
option(KELVORN_PACKAGING "Build for a distribution package: shared C++ runtime, dpkg-buildflags hardening" OFF)

set(KELVORN_PACKAGE_MAINTAINER "KELVORN developers <dev@kelvorn.invalid>"
    CACHE STRING "The Maintainer field of the Debian package: name <address>")

if(KELVORN_PACKAGING)
  find_program(KELVORN_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT KELVORN_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "KELVORN_PACKAGING needs dpkg-buildflags (apt-get install dpkg-dev)")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${KELVORN_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
  endforeach()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()
