# obrin_module(NAME [LINK libs...]): a static library of the *.cpp files of the current folder
# (an interface library while the folder has none), with src/ and the generated headers on the
# include path, so that code includes "url/url.h", "game/classifier.h" and so on.
function(obrin_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  if(ARG_LINK)
    target_link_libraries(${name} ${scope} ${ARG_LINK})
  endif()
endfunction()

# obrin_unit_test(NAME SOURCES files... LINK libs... [ARGS args...] [PORTABLE]): a GoogleTest
# program run by CTest (label "unit"). Under tests/unit/ a test that needs nothing of Linux says
# PORTABLE, and the Windows build makes it too and runs it under Wine (CMAKE_CROSSCOMPILING_EMULATOR,
# one CTest test per program: a Wine start per test case would cost more than the tests); the
# Windows build's own tests (tests/windows/) are made there whatever they say.
function(obrin_unit_test name)
  cmake_parse_arguments(ARG "PORTABLE" "" "SOURCES;LINK;ARGS" ${ARGN})
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${CMAKE_SOURCE_DIR}/tests/unit/" under_unit)
  if(WIN32 AND NOT ARG_PORTABLE AND under_unit EQUAL 0)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} obrin_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
    set_tests_properties(${name} PROPERTIES LABELS unit ENVIRONMENT "${OBRIN_WINE_ENVIRONMENT}" TIMEOUT 600)
  else()
    # TIMEOUT: a unit test takes a few seconds at most, even on two loaded cores; one that hangs
    # is stopped, and named, instead of holding up the run.
    gtest_discover_tests(${name} EXTRA_ARGS ${ARG_ARGS} PROPERTIES LABELS unit TIMEOUT 60 DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# obrin_benchmark(NAME SOURCES files... LINK libs...): a Google Benchmark program (not run by the tests).
function(obrin_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} benchmark::benchmark)
endfunction()
