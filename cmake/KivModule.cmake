# Helpers that give every module the same shape:
#   kiv_module(<Name> SOURCES ... DEPS ... [LIBS ...])
#       a static library <Name> whose Sources/ folder is its include folder;
#       other modules include its umbrella header "<Name>.h".
#   kiv_module_tests(<Name> SOURCES ... [DEPS ...] [THREAD_SANITIZED])
#       one test executable <Name>Tests registered with CTest and labelled
#       <Name>. THREAD_SANITIZED marks the suites that also run in the
#       ThreadSanitizer build (the "tsan_tests" target builds just those).

set(KIV_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
# g++ 12 reports false -Wrestrict overlaps inside libstdc++'s std::string at -O2
# and above (GCC bug 105329); later compilers keep the warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND KIV_WARNINGS -Wno-restrict)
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

set(KIV_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR}/../app/testing/TestSupport)

if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
endif()

function(kiv_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/Sources)
  target_compile_options(${name} PRIVATE ${KIV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_LIBS})
endfunction()

function(kiv_module_tests name)
  cmake_parse_arguments(ARG "THREAD_SANITIZED" "" "SOURCES;DEPS" ${ARGN})
  set(exe ${name}Tests)
  # Every test executable carries the sanitizer suppressions itself, so
  # a suite run by hand behaves as under CTest.
  add_executable(${exe} ${ARG_SOURCES} ${KIV_TEST_SUPPORT_DIR}/Sources/SanitizerSuppressions.cpp)
  target_compile_options(${exe} PRIVATE ${KIV_WARNINGS})
  # A suite's files compile as one unit: they share the heavy test and module
  # headers, which otherwise dominate the sanitizer builds' time. Test files
  # therefore keep their helpers' names distinct or share them in a header.
  set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_link_libraries(${exe} PRIVATE ${name} ${ARG_DEPS} TestSupport GTest::gmock GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE KIV_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/Tests/Fixtures")
  set(labels ${name})
  if(ARG_THREAD_SANITIZED)
    list(APPEND labels tsan)
    add_dependencies(tsan_tests ${exe})
  endif()
  add_test(NAME ${name} COMMAND ${exe} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600)
endfunction()

# kiv_fuzz_target(<Name> SOURCES ... DEPS ... [CORPUS <folder>])
#     a fuzz target <Name>Fuzz: its sources define LLVMFuzzerTestOneInput.
#     Here it is linked with a driver that replays each input of its corpus
#     once; CTest runs that replay as a test labelled "fuzz" and with the
#     owning folder's module label where one is given by the caller.
function(kiv_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS;LABEL" "SOURCES;DEPS" ${ARGN})
  set(exe ${name}Fuzz)
  add_executable(${exe} ${ARG_SOURCES})
  target_compile_options(${exe} PRIVATE ${KIV_WARNINGS})
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} FuzzReplayMain)
  if(NOT ARG_CORPUS)
    set(ARG_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/Fuzz/corpus/${name})
  endif()
  set(labels fuzz)
  if(ARG_LABEL)
    list(APPEND labels ${ARG_LABEL})
  endif()
  add_test(NAME ${exe} COMMAND ${exe} ${ARG_CORPUS})
  set_tests_properties(${exe} PROPERTIES LABELS "${labels}" TIMEOUT 600)
endfunction()
