# Console programs (tests, benchmarks, helpers): the runner reads their output. MinGW-w64 is told
# so at the link; MSVC makes console programs of every executable that is not marked WIN32.
function(ombrin_console_program target)
  if(MINGW)
    target_link_options(${target} PRIVATE -mconsole)
  endif()
endfunction()

# ombrin_test(NAME SOURCES files... LIBS targets... [WINDOWS_ONLY] [DIRECT3D12] [PROPERTIES name value...]
#             [SCREEN_TESTS gtest-filter])
# One GoogleTest executable per area; on Windows it runs under Wine through the emulator.
# DIRECT3D12 marks tests that make a Direct3D 12 device: each such process, with its Wine
# processes, holds about 1.8 GB under vkd3d on lavapipe, so they share a few slots instead of
# running as wide as the other tests (as many as tools/test finds memory for, in the file it
# writes; tests/ctest-resources.json for ctest alone). SCREEN_TESTS names the tests of the program that
# read the screen itself: they take it in turn with the other tests that do (whole_screen).
function(ombrin_test name)
  cmake_parse_arguments(T "WINDOWS_ONLY;DIRECT3D12" "SCREEN_TESTS" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(T_WINDOWS_ONLY AND NOT WIN32)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    OMBRIN_TEST_FONT="testdata/DejaVuSans.ttf")
  ombrin_console_program(${name})
  # Limits for a loaded machine, where Wine runs programs several times slower than idle; a
  # test that starts programs and waits for their states sets a longer one of its own.
  set(properties TIMEOUT 120 ${T_PROPERTIES})
  if(T_DIRECT3D12)
    list(APPEND properties RESOURCE_GROUPS direct3d12:1)
  endif()
  add_dependencies(${name} test_data)
  if(T_SCREEN_TESTS)
    gtest_discover_tests(${name}
      WORKING_DIRECTORY "${OMBRIN_TEST_SCRATCH}"
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "-${T_SCREEN_TESTS}"
      PROPERTIES ${properties})
    gtest_discover_tests(${name}
      WORKING_DIRECTORY "${OMBRIN_TEST_SCRATCH}"
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "${T_SCREEN_TESTS}"
      PROPERTIES ${properties} RESOURCE_LOCK whole_screen)
  else()
    gtest_discover_tests(${name}
      WORKING_DIRECTORY "${OMBRIN_TEST_SCRATCH}"
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES ${properties})
  endif()
endfunction()
