# Shared compile settings and the helpers every folder uses to declare its
# library, its tests, its fuzz targets and its benchmarks.

find_program(KRZ_CCACHE ccache)
if(KRZ_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KRZ_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KRZ_CCACHE})
endif()

set(KRZ_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
file(RELATIVE_PATH KRZ_SOURCE_FROM_BUILD ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/+$" "" KRZ_SOURCE_FROM_BUILD "${KRZ_SOURCE_FROM_BUILD}")
add_library(krz_options INTERFACE)
target_include_directories(krz_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(krz_options INTERFACE
  -Wall -Wextra
  # Floating-point results are bit-exact where formats fix them: no contraction into FMA.
  -ffp-contract=off
  # Source paths in assertions and logs are relative to the source root; this also
  # lets ccache share results between checkouts in different folders.
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
  # ccache (with its base directory set) hands the compiler paths relative to the
  # build folder: map that form too.
  -ffile-prefix-map=${KRZ_SOURCE_FROM_BUILD}/=
  -fno-strict-aliasing)
if(KRZ_WERROR)
  target_compile_options(krz_options INTERFACE -Werror)
endif()
# GCC 12's optimiser warns of overlapping, out-of-bounds or over-long copies
# inside the standard library's string and vector code ("literal" + string,
# one vector inserted into another) where none can happen. Off for GCC 12's
# optimised builds only: the Debug builds, with the sanitizers, keep these
# warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(krz_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow>)
endif()
if(KRZ_SANITIZE STREQUAL "thread")
  # ThreadSanitizer (tools/test --tsan): data races and lock-order cycles. It
  # cannot be combined with AddressSanitizer, so it is a build of its own.
  # GCC warns that it cannot instrument standalone fences (the system
  # information's sequence lock); the suites run under it do not use them.
  target_compile_options(krz_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer
    $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  target_link_options(krz_options INTERFACE -fsanitize=thread)
elseif(KRZ_SANITIZE)
  target_compile_options(krz_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(krz_options INTERFACE -fsanitize=address,undefined)
endif()
find_package(Threads REQUIRED)
target_link_libraries(krz_options INTERFACE Threads::Threads)
# The crash reports name the functions of their traces from the dynamic symbol
# table: executables export their symbols.
target_link_options(krz_options INTERFACE -rdynamic)

if(KRZ_TESTS AND NOT KRZ_FUZZ)
  find_package(GTest REQUIRED)
  enable_testing()
endif()
if(KRZ_FUZZ)
  enable_testing()
  # The fuzz targets, one a line (name, executable, committed seed folder,
  # tab-separated), for tools/fuzz.
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "")
endif()

# krz_library(<name> SOURCES ... [DEPS ...])
# One static library per folder group; DEPS are the krz_ libraries it uses.
function(krz_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC krz_options ${A_DEPS})
endfunction()

# krz_object_library(<name> SOURCES ... [DEPS ...]): for modules that register
# themselves from static initialisers, so the linker keeps every object.
function(krz_object_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} OBJECT ${A_SOURCES})
  target_link_libraries(${name} PUBLIC krz_options ${A_DEPS})
endfunction()

# krz_register_objects(<lib> SOURCES ...): the modules of <lib> that fill
# registries from static initialisers (module-context slot factories, the
# operations table's set-up, the log walker). They are built as an object
# library whose object files go on the link line of every executable that links
# <lib>, directly or through other libraries, so the linker never drops them as
# it may drop unreferenced members of a static library.
function(krz_register_objects lib)
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  add_library(${lib}_register OBJECT ${A_SOURCES})
  target_link_libraries(${lib}_register PRIVATE krz_options)
  target_link_libraries(${lib} INTERFACE $<TARGET_OBJECTS:${lib}_register>)
endfunction()

# krz_test(<name> SOURCES ... DEPS ... [SLOTS n ...]): one GoogleTest executable per library,
# run by ctest. The test main (testing/) points the data folder at a fresh
# temporary folder before anything can fault.
# SLOTS lists the module-context slots whose factories the executable must hold
# (default: 0 and 1, the runtime's random numbers and time); a test of the shared
# test sources checks them.
function(krz_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;SLOTS" ${ARGN})
  if(NOT KRZ_TESTS OR KRZ_FUZZ)
    return()
  endif()
  if(NOT A_SLOTS)
    set(A_SLOTS 0 1)
  endif()
  string(REPLACE ";" "," slots "${A_SLOTS}")
  # One slot check per executable: a source-file property would be shared by
  # every test of the folder, the last krz_test's slots winning.
  set(slots_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_slots_test.cpp)
  file(CONFIGURE OUTPUT ${slots_source} CONTENT
    "#define KRZ_EXPECTED_SLOTS ${slots}\n#include \"testing/slots_test.cpp\"\n")
  add_executable(${name} ${A_SOURCES} ${slots_source})
  target_link_libraries(${name} PRIVATE ${A_DEPS} krz_testmain GTest::gtest)
  if(KRZ_SANITIZE)
    # The test executable's own sources (tests, fakes, fixtures) at -Og with
    # line tables only: half the compile time of -O1 -g under the sanitizers,
    # which still instrument them. The libraries under test keep the build
    # type's flags, so the code tested and its speed do not change; sanitizer
    # reports still name each frame's function, file and line.
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-Og -g1>)
  endif()
  # One ctest test per test suite, registered when ctest starts from the
  # executable's own list (cmake/KrzTestSuites.cmake).
  # The pixel test executables: one ctest test per test.
  set(per_test OFF)
  if(name MATCHES "pixel_test$")
    set(per_test ON)
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(KRZ_EXE [==[$<TARGET_FILE:${name}>]==])
set(KRZ_NAME [==[${name}]==])
set(KRZ_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(KRZ_TIMEOUT 900)
set(KRZ_SHADER_CACHE [==[${CMAKE_BINARY_DIR}/test-shader-cache]==])
set(KRZ_PER_TEST ${per_test})
set(KRZ_OUT [==[${suites_file}]==])
if(EXISTS \"\${KRZ_EXE}\")
  if(NOT EXISTS \"\${KRZ_OUT}\" OR NOT \"\${KRZ_OUT}\" IS_NEWER_THAN \"\${KRZ_EXE}\" OR
     NOT \"\${KRZ_OUT}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    include([==[${KRZ_CMAKE_DIR}/KrzTestSuites.cmake]==])
  endif()
  include(\"\${KRZ_OUT}\")
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# krz_fuzz(<name> SOURCES ... DEPS ... CORPUS <dir> [RUNS n]): a fuzz target.
# In the fuzz build (clang, KRZ_FUZZ) it is a libFuzzer executable, fuzzed by
# tools/fuzz and run by ctest deterministically over its committed seed corpus
# followed by RUNS mutations. In the test build (KRZ_TESTS, the sanitizer build
# of tools/test) the same sources link the replay main (testing/fuzz_replay.cpp)
# and ctest runs every committed seed once through them (label "fuzz"), so
# tools/test needs no second compiler build.
function(krz_fuzz name)
  cmake_parse_arguments(A "" "CORPUS;RUNS" "SOURCES;DEPS" ${ARGN})
  if(NOT KRZ_FUZZ)
    if(NOT KRZ_TESTS)
      return()
    endif()
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_DEPS} krz_fuzz_replay)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
    file(MAKE_DIRECTORY ${work}/data)
    add_test(NAME ${name} COMMAND ${name} ${CMAKE_CURRENT_SOURCE_DIR}/${A_CORPUS})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600
      ENVIRONMENT "XDG_DATA_HOME=${work}/data;KRZ_NO_FAULT_HANDLER=1")
    return()
  endif()
  if(NOT A_RUNS)
    set(A_RUNS 20000)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  add_dependencies(krz_fuzzers ${name})
  # New inputs go to a folder of the build (the first corpus folder); the
  # committed seeds are only read. Reports land in the build too, and the
  # program's fault handler stays off so libFuzzer keeps a crashing input.
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
  file(MAKE_DIRECTORY ${work}/data)
  # The work corpus starts empty on every run, so runs are repeatable.
  add_test(NAME ${name}
    COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && exec \"$0\" -seed=1 -runs=${A_RUNS} -max_len=65536 -timeout=20 \"$1\" \"$2\""
            $<TARGET_FILE:${name}> ${work}/corpus ${CMAKE_CURRENT_SOURCE_DIR}/${A_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600
    ENVIRONMENT "XDG_DATA_HOME=${work}/data;KRZ_NO_FAULT_HANDLER=1")
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt
    "${name}\t${CMAKE_CURRENT_BINARY_DIR}/${name}\t${CMAKE_CURRENT_SOURCE_DIR}/${A_CORPUS}\n")
endfunction()
if(KRZ_FUZZ)
  add_custom_target(krz_fuzzers)
  # In the fuzz build every library is instrumented for coverage and checked by ASan/UBSan.
  target_compile_options(krz_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  # A failed assertion aborts (base/os/exe/errdump/err.cpp), so libFuzzer keeps the input.
  target_compile_definitions(krz_options INTERFACE KRZ_FUZZ_BUILD)
  target_link_options(krz_options INTERFACE -fsanitize=address,undefined)
endif()

# krz_bench(<name> SOURCES ... DEPS ...): a Google Benchmark binary under bench/.
function(krz_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()
