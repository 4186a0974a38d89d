# Helpers for the project's targets.
#
# door_add_library(name SOURCES ... [HEADERS dir ...] [DEPS ...])
#   A static library; DEPS are the layers below it. HEADERS names the
#   source directories (from the repository root) whose headers are this
#   library's. They are reached by their full name ("lowio/video/window.h")
#   through a directory of the build tree that holds only them (symbolic
#   links to the sources), so the library and its users see the headers of
#   its own layer and of the layers it links, and no other. A library
#   without HEADERS (test support) sees the whole source tree.
#
# door_add_test(name SOURCES ... [LIBS ...] [LABELS ...])
#   One GoogleTest executable, linked with gtest_main and the listed
#   libraries, registered with CTest (label "unit" unless LABELS says else).
#   Tests may cross the layers on purpose: they see the whole tree.

function(door_stage_headers name)
  set(stage ${PROJECT_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${stage})
  foreach(dir ${ARGN})
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    if(NOT headers)
      message(FATAL_ERROR "${name}: no headers in ${dir}")
    endif()
    file(MAKE_DIRECTORY ${stage}/${dir})
    foreach(header ${headers})
      get_filename_component(file ${header} NAME)
      file(CREATE_LINK ${header} ${stage}/${dir}/${file} SYMBOLIC)
    endforeach()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY DOOR_HEADER_DIRS_${name} ${ARGN})
endfunction()

function(door_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(ARG_HEADERS)
    door_stage_headers(${name} ${ARG_HEADERS})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include/${name}>)
  else()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  endif()
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

function(door_add_test name)
  if(NOT DOOR_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()
