# Runs one benchmark program with a JSON report and fails unless its standard output parses as
# one JSON document holding at least one benchmark. Usage:
#   cmake -DPROGRAM=<program> -DFILTER=<regex> -P check_json_report.cmake
execute_process(COMMAND ${PROGRAM} --benchmark_format=json --benchmark_min_time=0.01 "--benchmark_filter=${FILTER}"
  OUTPUT_VARIABLE report ERROR_VARIABLE messages RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}:\n${messages}")
endif()
string(JSON count ERROR_VARIABLE problem LENGTH "${report}" benchmarks)
if(problem)
  message(FATAL_ERROR "The report of ${PROGRAM} is not JSON: ${problem}\nIts standard output:\n${report}")
endif()
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ran no benchmark matching ${FILTER}:\n${messages}")
endif()
message(STATUS "${PROGRAM}: ${count} benchmark(s) in a report that parses")
