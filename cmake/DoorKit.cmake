# The door kit as an installed package, for doors other than BAKORNA:
#
#   <prefix>/lib/<arch>/libbakorna-door.a          every layer under the door,
#                                                  the Linux platform and the kit
#   <prefix>/include/bakorna-door/door/...         the public headers (and the
#   <prefix>/include/bakorna-door/lowio/hw/...     low-level ones they include)
#   <prefix>/lib/<arch>/cmake/BakornaDoor/         find_package(BakornaDoor CONFIG),
#                                                  target BakornaDoor::door
#   <prefix>/lib/<arch>/pkgconfig/bakorna-door.pc  pkg-config bakorna-door
#
# All of it is the "dev" install component (the bakorna-door-dev Debian
# package). In this build, BakornaDoor::door names the same library, so
# examples/hello-door builds in the tree exactly as from the package.
include(CMakePackageConfigHelpers)

# The libraries the archive is made of, lowest layer first.
set(DOOR_KIT_LAYERS lowio_hw lowio_serial lowio_video lowio_host door_core door_terminal door_session door_prompts
    door_kit)

# What a door author includes. The installed set is these and every header
# they include, found by following their #include lines; everything else
# (the drop-file formats, the serial driver's records, the Linux platform)
# stays inside the archive.
file(GLOB DOOR_KIT_ENTRY_HEADERS RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/door/kit/*.h)
list(APPEND DOOR_KIT_ENTRY_HEADERS
  door/core/activity.h door/core/clock.h door/core/door_log.h door/core/door_session.h door/core/ending.h
  door/core/program_end.h door/core/text.h
  door/terminal/codes.h door/terminal/keys.h door/terminal/line_input.h door/terminal/output.h
  door/terminal/pause.h door/terminal/status.h door/terminal/sysop.h
  door/session/session.h door/session/closing.h door/session/config_file.h
  door/session/shared_file.h door/prompts/prompts.h)

set(todo ${DOOR_KIT_ENTRY_HEADERS})
set(DOOR_KIT_HEADERS)
while(todo)
  list(POP_FRONT todo header)
  if(header IN_LIST DOOR_KIT_HEADERS)
    continue()
  endif()
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
    message(FATAL_ERROR "door kit: ${header} is not in the source tree")
  endif()
  if(header MATCHES "(_test|_fake|fixture|test_support)[^/]*\\.h$|/fake/|/testing/")
    message(FATAL_ERROR "door kit: a public header includes the test header ${header}")
  endif()
  list(APPEND DOOR_KIT_HEADERS ${header})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${header})
  file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^#include \"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    list(APPEND todo ${included})
  endforeach()
endwhile()
list(SORT DOOR_KIT_HEADERS)

set(objects)
foreach(layer ${DOOR_KIT_LAYERS})
  if(NOT TARGET ${layer})
    message(FATAL_ERROR "door kit: the library ${layer} is not defined")
  endif()
  list(APPEND objects $<TARGET_OBJECTS:${layer}>)
endforeach()
add_library(bakorna_door STATIC ${objects})
set_target_properties(bakorna_door PROPERTIES OUTPUT_NAME bakorna-door LINKER_LANGUAGE CXX
  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/kit)
# In this build the kit is the layers themselves (their own include
# directories, each object built once).
add_library(BakornaDoor::door INTERFACE IMPORTED GLOBAL)
target_link_libraries(BakornaDoor::door INTERFACE door_kit)

set(DOOR_KIT_INCLUDE_SUBDIR bakorna-door)
set(DOOR_KIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/BakornaDoor)
install(TARGETS bakorna_door ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
foreach(header ${DOOR_KIT_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${DOOR_KIT_INCLUDE_SUBDIR}/${dir} COMPONENT dev)
endforeach()

# The libraries a door links beside the archive: ncursesw (the sysop's
# terminal) and the threads library, as this machine's pkg-config names
# them.
set(DOOR_KIT_CURSES_LIBS)
foreach(lib ${NCURSESW_LIBRARIES})
  string(APPEND DOOR_KIT_CURSES_LIBS " -l${lib}")
endforeach()
# A kit built with the sanitizers needs their runtime in every door that
# links it.
set(DOOR_KIT_LINK_OPTIONS)
if(DOOR_SANITIZE)
  set(DOOR_KIT_LINK_OPTIONS -fsanitize=address,undefined)
  string(APPEND DOOR_KIT_CURSES_LIBS " -fsanitize=address,undefined")
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/BakornaDoorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kit/BakornaDoorConfig.cmake
  INSTALL_DESTINATION ${DOOR_KIT_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kit/BakornaDoorConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kit/BakornaDoorConfig.cmake ${PROJECT_BINARY_DIR}/kit/BakornaDoorConfigVersion.cmake
        DESTINATION ${DOOR_KIT_CMAKE_DIR} COMPONENT dev)
# The .pc file's prefix is worked out from its own place, so the package
# can be moved (DESTDIR, another --prefix at install time).
file(RELATIVE_PATH DOOR_KIT_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${PROJECT_SOURCE_DIR}/cmake/bakorna-door.pc.in ${PROJECT_BINARY_DIR}/kit/bakorna-door.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kit/bakorna-door.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The kit's guide and the example door, for the author.
install(FILES docs/DOOR-KIT.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/bakorna-door-dev COMPONENT dev OPTIONAL)
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/examples/hello-door)
  install(DIRECTORY examples/hello-door DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/bakorna-door-dev/examples
          COMPONENT dev)
endif()
