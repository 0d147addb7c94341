# Shared build helpers for every module.

set(NV_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(NV_WERROR)
  list(APPEND NV_WARNINGS -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${NV_WARNINGS}>")

# NV_DEBUG_INFO=lines keeps only line tables (-g1): sanitizer reports and backtraces keep their file and
# line, and the build is faster and smaller (CI sets it; a developer's tree keeps the build type's -g).
set(NV_DEBUG_INFO "" CACHE STRING "lines: line tables only (-g1); empty: the build type's own debug information")
if(NV_DEBUG_INFO STREQUAL "lines")
  add_compile_options(-g1)
endif()

# mold, when present, links the many test programs several times faster than the default linker.
find_program(NV_MOLD mold)
option(NV_USE_MOLD "Link with mold when it is installed" ON)
if(NV_MOLD AND NV_USE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

if(NV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# In the fuzz configuration every library is compiled with the fuzzer's coverage instrumentation
# (the fuzzer's own runtime is linked only into the fuzz targets): a target that sees only its
# harness is blind to the code it is meant to test.
if(NV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# nv_set_labels(<test-or-target> LABELS a b ...)
set(NV_LSAN_SUPP ${CMAKE_SOURCE_DIR}/tests/lsan.supp)

# A test program of several *Test.cpp files is compiled a few files at a time, as one translation
# unit each (CMake's unity build): GoogleTest, GoogleMock and the common headers are then read and
# compiled once for several files instead of once for each, which is most of a test file's compile time.
# Each file is wrapped in a namespace of its own, so that the file-local names of two files never meet;
# the headers the files include are included once before them all (a prefix header, made at build time
# from the files' #include lines), so that no header lands inside such a namespace.
# NV_TEST_UNITY=OFF compiles each file on its own (the programs stay the same).
option(NV_TEST_UNITY "Compile the test files of one test program together, a few at a time" ON)
set(NV_TEST_UNITY_BATCH 8 CACHE STRING "How many test files one translation unit of a test program holds")
function(nv_unity_test_program target)
  set(tests)
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE)
    if(abs MATCHES "Test\\.cpp$")
      list(APPEND tests ${abs})
    else()
      # Helper sources define what headers declare: they stay in the global namespace.
      set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  list(LENGTH tests count)
  if(NOT NV_TEST_UNITY OR count LESS 2)
    return()
  endif()
  set(prefix ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity_prefix.h)
  add_custom_command(OUTPUT ${prefix}
    COMMAND ${CMAKE_COMMAND} -DOUT=${prefix} "-DSOURCES=${tests}" -P ${CMAKE_SOURCE_DIR}/cmake/UnityPrefix.cmake
    DEPENDS ${tests} ${CMAKE_SOURCE_DIR}/cmake/UnityPrefix.cmake
    COMMENT "Collecting the headers of ${target}'s test files"
    VERBATIM)
  target_sources(${target} PRIVATE ${prefix})
  # GCC warns of a fixture in an anonymous namespace whose tests derive from it in another file than the
  # one compiled: the unity file includes the test files, so every file's fixtures would be warned of.
  target_compile_options(${target} PRIVATE -include ${prefix} -Wno-subobject-linkage)
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE ${NV_TEST_UNITY_BATCH}
    UNITY_BUILD_UNIQUE_ID NV_UNITY_ID
    UNITY_BUILD_CODE_BEFORE_INCLUDE "namespace NV_UNITY_ID {"
    UNITY_BUILD_CODE_AFTER_INCLUDE "}")
endfunction()

# nv_add_gtest(NAME <exe> SOURCES ... LIBS ... LABELS ... [GUI])
# Builds a GoogleTest executable into build/<preset>/tests and registers every case with CTest.
# GUI tests get the `gui` label; scripts/test runs CTest under Xvfb.
function(nv_add_gtest)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NV_FUZZ)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # The test programs' own code is compiled without optimisation (about a third less compile time);
  # the code they test, in the libraries, plug-ins and programs, keeps the build type's.
  target_compile_options(${T_NAME} PRIVATE -O0)
  nv_unity_test_program(${T_NAME} ${T_SOURCES})
  if(NV_SANITIZE)
    # A sanitizer test program starts in a tenth less time as a fixed-address executable (fewer
    # relocations to apply), and every test case is a process of its own.
    target_link_options(${T_NAME} PRIVATE -no-pie)
  endif()
  # Every test program has the shared test support (tests/support): temp folders, fault loops.
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} nv_test_support GTest::gtest GTest::gtest_main GTest::gmock
                        Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${NV_TEST_DIR})
  # Test headers are included from the repository root ("tests/support/TempFolder.h").
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/source)
  target_compile_definitions(${T_NAME} PRIVATE
    NV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NV_BIN_DIR="${NV_BIN_DIR}" NV_TEST_DIR="${NV_TEST_DIR}")
  set(labels ${T_LABELS})
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env "NORVALE_TEST_OUTPUT=${NV_TEST_DIR}/output"
          "LSAN_OPTIONS=suppressions=${NV_LSAN_SUPP}:print_suppressions=0"
          "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(T_GUI)
    list(APPEND env "ASAN_OPTIONS=detect_leaks=0")
  endif()
  if(T_GUI)
    # A window test program runs through with-display.sh, which gives it a display of its own when the
    # run asks for one (NV_PRIVATE_DISPLAY=1, as scripts/test does under Xvfb).
    set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/with-display.sh)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # List-valued properties (several labels, several environment entries) lose their ';' on the way
  # through the discovery script, so they are set on the discovered tests by a script of our own
  # that CTest reads after the discovery one. Window tests that share one display run one at a time;
  # with a display each (NV_PRIVATE_DISPLAY=1 in CTest's environment) the programs run side by side,
  # the tests of one file still one at a time (they share its fixed scale addresses and ports): a
  # test is known to its file by its suite's name, read from the file's TEST lines.
  # (The lock is written only into the scripts of window tests: CTest reads these scripts without
  # policy CMP0012, so an if(TRUE) there would be false.)
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
  set(lock "")
  if(T_GUI)
    # Without a display a window test program skips every test (tests/WxTestSupport.h) and says so.
    # (One set_tests_properties with the lock chosen first: a second one would add its lock to the first.)
    set(by_file "")
    foreach(src ${T_SOURCES})
      get_filename_component(abs ${src} ABSOLUTE)
      get_filename_component(file ${src} NAME_WE)
      file(STRINGS ${abs} heads REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\([A-Za-z0-9_]+")
      set(suites)
      foreach(head ${heads})
        string(REGEX REPLACE "^[A-Z_]+\\(([A-Za-z0-9_]+).*" "\\1" suite "${head}")
        list(APPEND suites ${suite})
      endforeach()
      if(suites)
        list(REMOVE_DUPLICATES suites)
        list(JOIN suites "|" suites)
        string(APPEND by_file "    if(t MATCHES [==[^([^/]*/)?(${suites})\\.]==])\n      set(lock ${T_NAME}:${file})\n    endif()\n")
      endif()
    endforeach()
    set(lock "  set(lock display)\n  if(\"\$ENV{NV_PRIVATE_DISPLAY}\" STREQUAL \"1\")\n    set(lock ${T_NAME})\n${by_file}  endif()\n  set_tests_properties(\"\${t}\" PROPERTIES RESOURCE_LOCK \${lock}\n    SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]|No display: the window tests]==])\n")
  endif()
  # A run without the costs of an earlier one (a fresh tree, as in CI) starts the slow tests first, so
  # that none of them starts last and runs on while the other cores have nothing left: window tests
  # (one at a time per file) and the programs of the whole road (a longer TIMEOUT).
  set(cost "")
  if(T_GUI OR T_TIMEOUT GREATER 120)
    set(cost "  set_tests_properties(\"\${t}\" PROPERTIES COST 20)\n")
  endif()
  file(WRITE ${props}
    "foreach(t IN LISTS ${T_NAME}_TESTS)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES LABELS [==[${labels}]==] ENVIRONMENT [==[${env}]==])\n"
    "${lock}"
    "${cost}"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# nv_tests_need_pg(<target> [MATCHING <regex>] [LABELS ...]): the tests of <target> (those whose names match
# <regex>, or all) need the run's throwaway PostgreSQL cluster (the CTest fixture ado_pg of tests/ado,
# which starts it before them and stops it after them) and get its state file as NV_PG_STATE; LABELS
# replaces their labels. Called after nv_add_gtest: CTest reads this after the discovery and its properties.
function(nv_tests_need_pg target)
  cmake_parse_arguments(P "" "MATCHING" "LABELS" ${ARGN})
  if(NOT TARGET ${target})
    return()
  endif()
  target_compile_definitions(${target} PRIVATE NV_PG_STATE="${CMAKE_BINARY_DIR}/ado-pg-cluster.env")
  set(match ".")
  if(P_MATCHING)
    set(match "${P_MATCHING}")
  endif()
  set(labels "")
  if(P_LABELS)
    set(labels " LABELS [==[${P_LABELS}]==]")
  endif()
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${target}_pg_properties.cmake)
  file(WRITE ${props}
    "foreach(t IN LISTS ${target}_TESTS)\n"
    "  if(t MATCHES [==[${match}]==])\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES${labels} FIXTURES_REQUIRED ado_pg)\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# nv_add_plain_test(NAME <test> COMMAND ... LABELS ...): a test that is a command, not a gtest binary.
function(nv_add_plain_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;LABELS" ${ARGN})
  if(NV_FUZZ)
    return()
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
endfunction()

# nv_add_bench(NAME <exe> SOURCES ... LIBS ...): a Google Benchmark program in build/<preset>/bench.
function(nv_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NV_FUZZ OR NOT NV_BENCH)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(${B_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/source)
endfunction()

# nv_add_fuzzer(NAME <exe> SOURCES ... LIBS ... CORPUS <dir> SECONDS <n> [DICT <file>]):
# built only in the `fuzz` preset (clang, -fsanitize=fuzzer), run briefly as a CTest with label `fuzz`.
function(nv_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS;SECONDS;LABEL;DICT" "SOURCES;LIBS" ${ARGN})
  if(NOT NV_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_include_directories(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/source)
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(NOT F_SECONDS)
    set(F_SECONDS 60)
  endif()
  set(work ${CMAKE_BINARY_DIR}/fuzz/${F_NAME}-corpus)
  # The run's closing coverage and feature counts are kept in fuzz/coverage.txt (one line a target),
  # so that a target that reaches little of its code shows in every run.
  set(dict "")
  if(F_DICT)
    set(dict "-dict=${F_DICT}")
  endif()
  add_test(NAME ${F_NAME}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      sh ${CMAKE_SOURCE_DIR}/cmake/run-fuzzer.sh $<TARGET_FILE:${F_NAME}> ${work} ${F_CORPUS}
      ${F_SECONDS} ${CMAKE_BINARY_DIR}/fuzz/coverage.txt ${dict})
  set_tests_properties(${F_NAME} PROPERTIES LABELS "fuzz;${F_LABEL}" TIMEOUT 900)
endfunction()
