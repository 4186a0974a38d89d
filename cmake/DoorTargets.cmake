# Helpers for the project's targets.
#
# door_add_library(name SOURCES ... [DEPS ...])
#   A static library whose headers are reached from the repository root
#   ("lowio/video/window.h"); DEPS are the layers below it.
#
# door_add_test(name SOURCES ... [LIBS ...] [LABELS ...])
#   One GoogleTest executable, linked with gtest_main and the listed
#   libraries, registered with CTest (label "unit" unless LABELS says else).

function(door_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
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
