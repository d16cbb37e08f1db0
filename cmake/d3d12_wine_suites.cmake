# Checks that the CTest entries of the D3D12 Wine tests (one per suite) cover exactly the
# suites that the test program holds, so a suite added to the program is never left unrun.
# cmake -DRUNNER=wine-run.sh -DPROGRAM=test.exe "-DSUITES=A;B" -P d3d12_wine_suites.cmake
execute_process(COMMAND ${RUNNER} ${PROGRAM} --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${PROGRAM} failed (${status}).")
endif()
# Suites are the lines that start in the first column: "Suite." (value-parameterised ones
# "Prefix/Suite.").
string(REGEX MATCHALL "(^|\n)[A-Za-z0-9_/]+\\." lines "${listing}")
set(found)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  string(REGEX REPLACE "\\.$" "" suite "${line}")
  list(APPEND found ${suite})
endforeach()
list(REMOVE_DUPLICATES found)
list(SORT found)
set(expected ${SUITES})
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "The program's suites are {${found}} but CTest runs {${expected}}: "
    "update the SUITES of fh_d3d12_wine_tests in tests/CMakeLists.txt.")
endif()
message(STATUS "Every suite of ${PROGRAM} has its CTest entry: ${found}")
