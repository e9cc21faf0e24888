# Run by ctest before it runs anything (from each test executable's include
# file, written by krz_test): lists the executable's tests and registers one
# ctest test per test suite, "<executable>/<suite>", which runs the suite's
# tests in one process in their declared order. A process per test spent most
# of its time starting the sanitized executable; a process per suite keeps
# suites apart while starting a fifth as many.
#
# Variables set by the caller: KRZ_EXE (the executable), KRZ_NAME (its name),
# KRZ_WORKDIR (the folder the tests run in), KRZ_TIMEOUT (seconds per suite),
# KRZ_OUT (the ctest file written here), KRZ_SHADER_CACHE (the folder of the
# build's shared shader cache, handed to the tests as KRZ_TEST_SHADER_CACHE:
# the device tests' software rasteriser keeps its compiled shaders there).
#
# With KRZ_PER_TEST set (the pixel test executables), one ctest test per test
# instead: their goldens are pinned from fresh processes, and graphics state
# kept per process (caches of the device's states and materials) would
# otherwise carry one test's drawing into the next.
#
# Skipped: the suite "TestHelper" (helper processes that tests start), and
# disabled suites and tests (GoogleTest leaves them out of a plain run).

execute_process(COMMAND "${KRZ_EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${KRZ_WORKDIR}"
  OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)

set(out "")
if(NOT result EQUAL 0)
  # The executable cannot even list its tests: one test that always fails
  # says so and shows the listing's output.
  string(APPEND out "add_test([=[${KRZ_NAME}/LIST_FAILED]=] sh -c "
    "[=[\"$0\" --gtest_list_tests; echo \"listing the tests failed\"; exit 1]=] \"${KRZ_EXE}\")\n")
  string(APPEND out "set_tests_properties([=[${KRZ_NAME}/LIST_FAILED]=] PROPERTIES "
    "WORKING_DIRECTORY \"${KRZ_WORKDIR}\")\n")
  file(WRITE "${KRZ_OUT}" "${out}")
  return()
endif()

string(REPLACE ";" "\\;" listed "${listed}")
string(REPLACE "\n" ";" lines "${listed}")
set(suite "")
set(suites "")
foreach(line IN LISTS lines)
  # A suite line starts at column 0 and ends its name with '.'; a test line is
  # indented. Either may carry a "  # ..." comment (type or value parameters).
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  +([^ ]+)$" AND NOT suite STREQUAL "")
    set(test "${CMAKE_MATCH_1}")
    if(suite STREQUAL "TestHelper" OR suite MATCHES "(^|/)DISABLED_" OR test MATCHES "^DISABLED_")
      continue()
    endif()
    if(KRZ_PER_TEST)
      list(APPEND suites "${suite}.${test}")
    else()
      list(FIND suites "${suite}" known)
      if(known EQUAL -1)
        list(APPEND suites "${suite}")
      endif()
    endif()
  endif()
endforeach()

foreach(suite IN LISTS suites)
  set(test_name "${KRZ_NAME}/${suite}")
  set(filter "${suite}.*")
  if(KRZ_PER_TEST)
    set(filter "${suite}")
  endif()
  string(APPEND out "add_test([=[${test_name}]=] \"${KRZ_EXE}\" [=[--gtest_filter=${filter}]=])\n")
  string(APPEND out "set_tests_properties([=[${test_name}]=] PROPERTIES "
    "WORKING_DIRECTORY \"${KRZ_WORKDIR}\" TIMEOUT ${KRZ_TIMEOUT} "
    "ENVIRONMENT [=[KRZ_TEST_SHADER_CACHE=${KRZ_SHADER_CACHE}]=])\n")
endforeach()
file(WRITE "${KRZ_OUT}" "${out}")
