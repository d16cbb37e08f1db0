# Runs one benchmark program with a JSON report and fails unless its standard output parses as
# one JSON document holding at least one benchmark, none of which ended with an error: a
# benchmark that calls SkipWithError (no Vulkan device, console memory not built) measures
# nothing, and its report still parses. Usage:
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
set(errors "")
set(errored 0)
math(EXPR last "${count} - 1")
foreach(at RANGE ${last})
  # A benchmark that ran to its end has no error_occurred, or has it false.
  string(JSON failed ERROR_VARIABLE absent GET "${report}" benchmarks ${at} error_occurred)
  if(absent OR NOT failed)
    continue()
  endif()
  string(JSON name GET "${report}" benchmarks ${at} name)
  string(JSON why ERROR_VARIABLE absent GET "${report}" benchmarks ${at} error_message)
  if(absent)
    set(why "(no message)")
  endif()
  string(APPEND errors "\n  ${name}: ${why}")
  math(EXPR errored "${errored} + 1")
endforeach()
if(errored GREATER 0)
  message(FATAL_ERROR "${PROGRAM}: ${errored} of ${count} benchmark(s) ended with an error and measured nothing:"
    "${errors}\nIts standard error:\n${messages}")
endif()
message(STATUS "${PROGRAM}: ${count} benchmark(s) in a report that parses, none ended with an error")
