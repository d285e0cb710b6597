# Helpers that give every module the same shape:
#   kiv_module(<Name> SOURCES ... DEPS ... [PRIVATE_DEPS ...] [LIBS ...] [PRIVATE_LIBS ...])
#       a static library <Name> whose Sources/ folder is its include folder;
#       other modules include its umbrella header "<Name>.h". DEPS and LIBS
#       are what its public headers include, so its users see them too;
#       PRIVATE_DEPS and PRIVATE_LIBS only its sources use (still linked,
#       but their headers stay out of its users' include path).
#   kiv_module_tests(<Name> SOURCES ... [DEPS ...] [THREAD_SANITIZED] [LONG])
#       one test executable <Name>Tests registered with CTest and labelled
#       <Name>. THREAD_SANITIZED marks the suites that also run in the
#       ThreadSanitizer build (the "tsan_tests" target builds just those).
#       LONG marks a suite that takes several times longer than any other:
#       CTest starts it first, so a fresh tree's run does not end waiting on
#       it alone.
#   kiv_fuzz_target(<Name> SOURCES ... DEPS ...), below: a fuzz target.
# Every module belongs to a layer (cmake/KivLayers.cmake) and builds only on
# modules of its own layer or lower ones.

include(${CMAKE_CURRENT_LIST_DIR}/KivLayers.cmake)

set(KIV_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
# g++ 12 reports false -Wrestrict overlaps inside libstdc++'s std::string at -O2
# and above (GCC bug 105329), and at -O2 also false -Wmaybe-uninitialized for
# an std::optional inside an std::expected and -Wstringop-overflow bounds for
# string copies it cannot reach (and -Warray-bounds for the same copies);
# later compilers keep the warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND KIV_WARNINGS -Wno-restrict -Wno-maybe-uninitialized -Wno-stringop-overflow -Wno-array-bounds)
endif()

# A unity build (CMAKE_UNITY_BUILD, as ./test configures its trees) includes
# each source into a batch file, where g++ takes a source's own classes with
# members of its anonymous namespace for a header's and warns; the ordinary
# builds keep the check.
if(CMAKE_UNITY_BUILD)
  list(APPEND KIV_WARNINGS -Wno-subobject-linkage)
endif()

if(KIV_SANITIZE STREQUAL "address")
  set(KIV_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(KIV_SANITIZE STREQUAL "thread")
  set(KIV_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT KIV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KIV_SANITIZE must be address, thread or empty")
endif()
# Our copies of the standard library's inline functions stay inside our own
# executables. Exported, they would be bound by shared libraries that call the
# same functions (JavaScriptCore does), and UBSan's vptr check in our
# instrumented copy then rejects objects of that library, built without RTTI.
add_compile_options(-fvisibility-inlines-hidden)

if(KIV_SANITIZER_FLAGS)
  add_compile_options(${KIV_SANITIZER_FLAGS})
  add_link_options(${KIV_SANITIZER_FLAGS})
endif()

# UBSan's checks of pointers (vptr, null, alignment, pointer-overflow) stay
# on the modules and programs, where our own casts, calls and pointer
# arithmetic are, but not on the test suites' own sources: there they mostly
# instrument gtest's and gmock's machinery, doubling a suite's code and adding
# two thirds to its compile time. AddressSanitizer and UBSan's other checks
# (arithmetic, bounds, enums, returns) stay on the suites too.
set(KIV_TEST_COMPILE_FLAGS -pthread)
if(KIV_SANITIZE STREQUAL "address")
  list(APPEND KIV_TEST_COMPILE_FLAGS -fno-sanitize=vptr,null,alignment,pointer-overflow)
endif()

# The fuzzing build: the modules and fuzz targets carry g++'s coverage
# instrumentation, and each fuzz target links the libFuzzer engine. The tests
# and programs of the same tree run the same instrumented modules (their
# coverage calls are no-ops), so ./test builds one AddressSanitizer tree for
# both. It stays unoptimised there; tools/fuzz builds its own tree at -O1 for
# long runs, where unoptimised code would run several times slower.
if(KIV_FUZZ)
  if(NOT KIV_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "KIV_FUZZ needs KIV_SANITIZE=address")
  endif()
  set(KIV_COVERAGE_FLAGS -fsanitize-coverage=trace-pc,trace-cmp)
endif()

set(KIV_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR}/../app/testing/TestSupport)

# The test libraries' headers, compiled once and reused by every test
# executable: they are most of a suite's compile time. A reuse needs the same
# definitions, so every test executable links gmock and fmt as this does and
# compiles with -pthread (which defines _REENTRANT), as GLib's users must.
# (Defined here, in the top folder, as CMake resolves a reuse only from a
# target whose folder it has processed first.)
if(NOT TARGET TestPrecompiledHeaders)
  add_library(TestPrecompiledHeaders OBJECT ${KIV_TEST_SUPPORT_DIR}/Sources/PrecompiledHeaders.cpp)
  target_compile_options(TestPrecompiledHeaders PRIVATE ${KIV_WARNINGS} ${KIV_TEST_COMPILE_FLAGS})
  target_link_libraries(TestPrecompiledHeaders PRIVATE Threads::Threads GTest::gtest GTest::gmock fmt::fmt)
  target_precompile_headers(TestPrecompiledHeaders PRIVATE <gtest/gtest.h> <gmock/gmock.h> <fmt/format.h>)
endif()

if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
endif()
if(KIV_FUZZ AND NOT TARGET fuzz_targets)
  add_custom_target(fuzz_targets)
endif()

function(kiv_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/Sources)
  kiv_register_module_layer(${name})
  target_compile_options(${name} PRIVATE ${KIV_WARNINGS} ${KIV_COVERAGE_FLAGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_DEPS} ${ARG_PRIVATE_LIBS})
  if(KIV_FUZZ)
    target_link_libraries(${name} PRIVATE CoverageHooks)
  endif()
  # The module's own tests may reach what its sources use.
  set_target_properties(${name} PROPERTIES KIV_PRIVATE_LINKS "${ARG_PRIVATE_DEPS};${ARG_PRIVATE_LIBS}")
endfunction()

function(kiv_module_tests name)
  cmake_parse_arguments(ARG "THREAD_SANITIZED;LONG" "" "SOURCES;DEPS" ${ARGN})
  set(exe ${name}Tests)
  # Every test executable carries the sanitizer suppressions itself, so
  # a suite run by hand behaves as under CTest.
  add_executable(${exe} ${ARG_SOURCES} ${KIV_TEST_SUPPORT_DIR}/Sources/SanitizerSuppressions.cpp)
  target_compile_options(${exe} PRIVATE ${KIV_WARNINGS} ${KIV_TEST_COMPILE_FLAGS})
  # A suite's files compile as one unit: they share the heavy test and module
  # headers, which otherwise dominate the sanitizer builds' time. Test files
  # therefore keep their helpers' names distinct or share them in a header.
  set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_precompile_headers(${exe} REUSE_FROM TestPrecompiledHeaders)
  get_target_property(private_links ${name} KIV_PRIVATE_LINKS)
  if(NOT private_links)
    set(private_links "")
  endif()
  target_link_libraries(${exe} PRIVATE ${name} ${private_links} ${ARG_DEPS} TestSupport GTest::gmock GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE KIV_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/Tests/Fixtures")
  set(labels ${name})
  if(ARG_THREAD_SANITIZED)
    list(APPEND labels tsan)
    add_dependencies(tsan_tests ${exe})
  endif()
  add_test(NAME ${name} COMMAND ${exe} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600)
  if(ARG_LONG)
    set_tests_properties(${name} PROPERTIES COST 100)
  endif()
endfunction()

# kiv_fuzz_target(<Name> SOURCES ... DEPS ... [CORPUS <folder>] [LABEL <label>])
#     a fuzz target <Name>Fuzz: its sources define LLVMFuzzerTestOneInput.
#     The seed corpus is <folder>, by default Fuzz/corpus/<Name> beside the
#     caller's CMakeLists.txt. In the ordinary builds the target is linked
#     with a driver that replays each input of its corpus once, and CTest runs
#     that replay as a test labelled "fuzz" (and LABEL, the owning module's
#     name where given). In the fuzzing build (KIV_FUZZ) it is linked with the
#     libFuzzer engine instead, and CTest runs the engine on it for its share
#     of KIV_FUZZ_SECONDS, starting from the seeds and from what earlier runs
#     found (kept under build/<tree>/fuzz/<Name>/corpus).
function(kiv_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS;LABEL" "SOURCES;DEPS" ${ARGN})
  set(exe ${name}Fuzz)
  add_executable(${exe} ${ARG_SOURCES})
  target_compile_options(${exe} PRIVATE ${KIV_WARNINGS} ${KIV_COVERAGE_FLAGS})
  if(NOT ARG_CORPUS)
    set(ARG_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/Fuzz/corpus/${name})
  endif()
  set(labels fuzz)
  if(ARG_LABEL)
    list(APPEND labels ${ARG_LABEL})
  endif()
  if(NOT KIV_FUZZ)
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} FuzzReplayMain)
    add_test(NAME ${exe} COMMAND ${exe} ${ARG_CORPUS})
    set_tests_properties(${exe} PROPERTIES LABELS "${labels}" TIMEOUT 600)
    return()
  endif()
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} FuzzEngineMain)
  add_dependencies(fuzz_targets ${exe})
  # The engine runs are added once every target is known, so that each gets
  # an equal share of the budget however many there are.
  set_property(GLOBAL APPEND PROPERTY KIV_FUZZ_TARGETS ${name})
  set_property(GLOBAL PROPERTY KIV_FUZZ_${name}_CORPUS ${ARG_CORPUS})
  set_property(GLOBAL PROPERTY KIV_FUZZ_${name}_LABELS ${labels})
  kiv_call_once_configured(kiv_add_fuzz_runs)
endfunction()

# Calls <function> once, at the end of the top-level CMakeLists.txt, however
# often it is asked for: for work that needs every target known.
function(kiv_call_once_configured function)
  get_property(scheduled GLOBAL PROPERTY KIV_SCHEDULED_${function})
  if(NOT scheduled)
    set_property(GLOBAL PROPERTY KIV_SCHEDULED_${function} TRUE)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ${function})
  endif()
endfunction()

# Adds one engine run per fuzz target, each limited to an equal share of
# KIV_FUZZ_SECONDS (at least one second), and writes the list tools/fuzz reads
# (name, program, working corpus, seed corpus; tab-separated).
function(kiv_add_fuzz_runs)
  get_property(names GLOBAL PROPERTY KIV_FUZZ_TARGETS)
  list(LENGTH names count)
  math(EXPR seconds "${KIV_FUZZ_SECONDS} / ${count}")
  if(seconds LESS 1)
    set(seconds 1)
  endif()
  set(list "")
  foreach(name IN LISTS names)
    get_property(seeds GLOBAL PROPERTY KIV_FUZZ_${name}_CORPUS)
    get_property(labels GLOBAL PROPERTY KIV_FUZZ_${name}_LABELS)
    set(work ${CMAKE_BINARY_DIR}/fuzz/${name})
    file(MAKE_DIRECTORY ${work}/corpus ${work}/artifacts)
    # New inputs go to the first folder, never to the seeds in the sources.
    add_test(NAME ${name}Fuzz
             COMMAND $<TARGET_FILE:${name}Fuzz> -max_total_time=${seconds} -timeout=60 -print_final_stats=1
                     -artifact_prefix=${work}/artifacts/ ${work}/corpus ${seeds})
    # UBSan's own runtime ends the process without libFuzzer's death callback;
    # an abort goes through libFuzzer's handler, which saves the input.
    # The engine keeps a core busy for its whole share, where most suites
    # wait on the disk or on other processes: ./test runs two tests per core,
    # and a fuzzing run counts as two of them.
    set_tests_properties(${name}Fuzz PROPERTIES LABELS "${labels}" TIMEOUT 600 PROCESSORS 2
                         ENVIRONMENT "UBSAN_OPTIONS=abort_on_error=1:print_stacktrace=1")
    string(APPEND list "${name}\t$<TARGET_FILE:${name}Fuzz>\t${work}/corpus\t${seeds}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/targets.tsv CONTENT "${list}")
endfunction()
