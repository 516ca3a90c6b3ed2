# Shared build rules: warnings, sanitizers, GoogleTest and the test helper.

set(QV_WARNINGS -Wall -Wextra)

if(NOT WIN32 AND QV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QV_FUZZ)
  # Coverage for the libraries too, not only the fuzz entry points.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  # SSE2 and SSE arithmetic (every Windows from 8 on requires SSE2): the text scans take 16
  # bytes a step and doubles are rounded once, as natively. The 20 MB XML load took 0.050 s
  # with the x87 default and 0.036 s with these, a GBK JSON parse a tenth less.
  add_compile_options(-msse2 -mfpmath=sse)
endif()
if(WIN32)
  # Each function and datum in a section of its own, and the ones nothing calls left out
  # of the program: the window links every library of the framework but uses a part.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
  # Every library call of ours uses the wide forms.
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
endif()

# qv_library(name SOURCES ... [LIBS ...]) - one subsystem library.
function(qv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
endfunction()

# Literal Chinese texts in Windows-only sources and in tests are GBK bytes, as the
# system's texts are. Portable library sources write such bytes as escapes instead,
# so that clang (fuzz builds) compiles them too.
function(qv_gbk_literals target)
  target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=GBK)
endfunction()

macro(qv_setup_gtest)
  set(QV_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources")
  if(NOT EXISTS ${QV_GTEST_SRC}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found at ${QV_GTEST_SRC} (apt-get install googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${QV_GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endmacro()

# qv_test(name SOURCES ... [LIBS ...] [TIMEOUT s] [GUI]) - one GoogleTest program, one CTest entry.
# Under the Windows build ctest runs it through Wine (the toolchain's emulator).
# GUI tests (focus, input, foreground windows) take the display one at a time.
# The shared loopback servers of the tests and benchmarks (tests/support), added once by
# whichever folder needs them first.
function(qv_use_test_loopback)
  if(NOT TARGET qv_test_loopback)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/tests/support)
  endif()
endfunction()

function(qv_test name)
  cmake_parse_arguments(A "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    qv_gbk_literals(${name})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR};QV_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(A_GUI)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK display)
  endif()
endfunction()

# qv_fuzz_target(name SOURCE file LIBS ... CORPUS dir) - a libFuzzer entry point
# (LLVMFuzzerTestOneInput). With QV_FUZZ (clang, tools/fuzz.sh) it becomes the fuzzer
# fuzz_<name>; in every native build the committed corpus is replayed as the test
# fuzz_replay_<name>, so an input that once crashed stays fixed.
function(qv_fuzz_target name)
  cmake_parse_arguments(A "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  if(WIN32)
    return()
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-corpus/${name} "${A_CORPUS}")
  if(QV_FUZZ)
    add_executable(fuzz_${name} ${A_SOURCE})
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${A_LIBS})
  endif()
  add_executable(fuzz_replay_${name} ${A_SOURCE} ${PROJECT_SOURCE_DIR}/tests/support/FuzzReplay.cpp)
  target_include_directories(fuzz_replay_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_replay_${name} PRIVATE ${A_LIBS})
  add_test(NAME fuzz_replay_${name} COMMAND fuzz_replay_${name} ${A_CORPUS})
  set_tests_properties(fuzz_replay_${name} PROPERTIES TIMEOUT 900)
endfunction()
