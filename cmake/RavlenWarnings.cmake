# Every target of the project compiles with the same strict warnings, and,
# in the sanitizer build, with ASan and UBSan that stop at the first report.
add_library(ravlen_options INTERFACE)
target_compile_options(ravlen_options INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wno-sign-conversion
  -Wformat=2 -Wnon-virtual-dtor -Wold-style-cast -Wundef)
# g++ 12 reports std::string's own inlined copies as overlapping, and
# std::vector members of aggregate test tables as maybe uninitialized, at -O2
# and above: false reports from inside libstdc++ that later releases no longer
# give.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(ravlen_options INTERFACE -Wno-restrict -Wno-maybe-uninitialized)
endif()
if(RAVLEN_SANITIZE)
  target_compile_options(ravlen_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(ravlen_options INTERFACE -fsanitize=address,undefined)
endif()
if(RAVLEN_TSAN)
  # ThreadSanitizer for the code that workers run at once; it cannot be
  # combined with ASan, so it is a build of its own.
  target_compile_options(ravlen_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(ravlen_options INTERFACE -fsanitize=thread)
endif()
if(RAVLEN_FUZZ)
  # Everything is instrumented for coverage-guided fuzzing; the fuzz targets
  # themselves link the libFuzzer driver.
  target_compile_options(ravlen_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(ravlen_options INTERFACE -fsanitize=address,undefined)
endif()

# ravlen_unit_test(NAME SOURCES... LIBS ... [LABELS ...]): one test binary
# beside the code it tests, each test case registered with CTest. The label
# tsan marks the tests of code that workers run at once: the tsan preset runs
# only those.
function(ravlen_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
  if(NOT RAVLEN_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main ravlen_options)
  # Unit tests share the header-only builders of tests/support.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The test binaries run through env(1) with the test environment, both for
  # discovery and for each test: a list-valued ENVIRONMENT property does not
  # survive test discovery intact.
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "/usr/bin/env;${RAVLEN_TEST_ENVIRONMENT};${ARG_ENVIRONMENT}")
  if(ARG_LABELS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 PROPERTIES LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30)
  endif()
endfunction()
