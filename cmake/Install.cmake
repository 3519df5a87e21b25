# What `cmake --install` puts where, and the Debian package made by CPack.
# The programs install themselves (purge/ and shell/); this adds the sample
# folder, the manual pages, the docs and the kelvorn-demo launcher.

set(KELVORN_DEMO_DIR ${CMAKE_INSTALL_DATADIR}/kelvorn/demo)

# The sample folder as it stands in the source tree: file modes kept, so
# MXC.EXE (and the tools) stay executable.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo/ DESTINATION ${KELVORN_DEMO_DIR} USE_SOURCE_PERMISSIONS
        PATTERN __pycache__ EXCLUDE)

install(FILES ${PROJECT_SOURCE_DIR}/man/kelvorn.1 ${PROJECT_SOURCE_DIR}/man/MXPURGE.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

file(GLOB KELVORN_DOCS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${KELVORN_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The launcher finds the sample folder from its own place, so the install
# can be moved (`--prefix` at install time, a package unpacked anywhere).
if(IS_ABSOLUTE ${KELVORN_DEMO_DIR})
  set(KELVORN_DEMO_FROM_BIN ${KELVORN_DEMO_DIR})
else()
  if(IS_ABSOLUTE ${CMAKE_INSTALL_BINDIR})
    message(FATAL_ERROR "CMAKE_INSTALL_BINDIR is absolute but the data directory is not")
  endif()
  file(RELATIVE_PATH KELVORN_DEMO_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${KELVORN_DEMO_DIR})
endif()
configure_file(${PROJECT_SOURCE_DIR}/scripts/kelvorn-demo.in ${PROJECT_BINARY_DIR}/kelvorn-demo @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/kelvorn-demo DESTINATION ${CMAKE_INSTALL_BINDIR})

# cpack --config build/CPackConfig.cmake -G DEB
set(CPACK_PACKAGE_NAME kelvorn)
set(CPACK_PACKAGE_VENDOR "KELVORN developers")
set(CPACK_PACKAGE_CONTACT "KELVORN developers <dev@kelvorn.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "menu shell and purge utility of THE KELVORN PROGRAM")
set(CPACK_PACKAGE_DESCRIPTION
    "The front end of the KELVORN flow-element sizing package in a terminal: kelvorn, a full-screen\
 menu shell that starts the sizing program, the purge procedure and a help file viewer with printing;\
 and MXPURGE, a line-by-line dialogue that deletes the job files the user confirms. With a sample\
 working folder and the kelvorn-demo launcher that starts the shell in a fresh copy of it.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kelvorn)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KELVORN developers <dev@kelvorn.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(KELVORN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KELVORN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # The C++ runtime is linked in unless KELVORN_STATIC_RUNTIME is off.
  if(KELVORN_STATIC_RUNTIME AND NOT KELVORN_SANITIZE)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
  endif()
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
