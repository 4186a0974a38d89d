# Installation (GNUInstallDirs; DESTDIR and the prefix honoured) and the
# Debian packages built from it with CPack: bakorna (the game, install
# component "game") and bakorna-door-dev (the door kit, component "dev",
# cmake/DoorKit.cmake).
#
#   cmake --install build --prefix /usr/local
#   cmake --install build --prefix /usr/local --component dev   (the kit alone)
#   make deb          (a Release build for /usr, then cpack -G DEB)
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME game)
include(DoorKit)

install(TARGETS bakorna scrwipe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages go in compressed, as man-db and Debian expect them; -n keeps
# the archive free of a time stamp.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(DOOR_MAN_PAGES bakorna.1 scrwipe.1)
set(compressed_pages)
foreach(page ${DOOR_MAN_PAGES})
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  set(output ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${PROJECT_BINARY_DIR}/man/${page}
    COMMAND ${GZIP_PROGRAM} -9 -n -f ${PROJECT_BINARY_DIR}/man/${page}
    DEPENDS ${source} VERBATIM)
  list(APPEND compressed_pages ${output})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/bakorna.cfg examples/node.cfg examples/DOOR.SYS examples/PCBOARD.SYS
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS examples/try-remote.sh DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian packages: the game's dependencies come from the binaries'
# shared libraries (dpkg-shlibdeps); the kit's are what a door built on it
# needs to compile and link.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game dev)
set(CPACK_PACKAGE_NAME bakorna)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "BAKORNA maintainers <bakorna@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "guess-three-digits door game for Linux BBSes")
set(CPACK_PACKAGE_DESCRIPTION
    "BAKORNA is a bulletin-board door: the caller guesses three secret digits
in at most twelve tries, helped by the clues CHEESE, MEATBALLS and
NOODLES!!!, and the totals go into a high-score file that every node
shares. It reads DOOR.SYS, PCBOARD.SYS, CALLINFO.BBS and DORINFOx.DEF,
takes the caller on standard I/O (as Linux BBS packages start native
doors) or on a serial line, and writes the drop file back. SCRWIPE resets
the high-score file.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_GAME_PACKAGE_NAME bakorna)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME bakorna-door-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libncurses-dev, pkgconf | pkg-config")
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "door kit for Linux BBS doors (static library and headers)
The door library under BAKORNA, for other doors: drop files (DOOR.SYS,
DOOR32.SYS, PCBOARD.SYS, CALLINFO.BBS, DORINFOx.DEF, CHAIN.TXT,
SFDOORS.DAT), the caller's line on standard I/O, a socket, a pty or a
serial line with telnet, @-code output, prompts, time limits, the sysop's
status line, chat and keys, a log, and a sysop console that attaches to
any running node. One call, door::kit::runDoor, runs a door. Use it with
find_package(BakornaDoor CONFIG) or pkg-config bakorna-door.")
set(CPACK_COMPONENT_GAME_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
