# Runs the report check as a bench.<name>.json entry does and passes only when the check fails
# with a message that matches EXPECT (a regular expression). Usage:
#   cmake -DCHECK=<check_json_report.cmake> -DPROGRAM=<program> -DFILTER=<regex> -DEXPECT=<regex>
#     -P expect_refusal.cmake
execute_process(COMMAND ${CMAKE_COMMAND} "-DPROGRAM=${PROGRAM}" "-DFILTER=${FILTER}" -P "${CHECK}"
  OUTPUT_VARIABLE output ERROR_VARIABLE messages RESULT_VARIABLE status)
if(status EQUAL 0)
  message(FATAL_ERROR "The check passed a report it must refuse:\n${output}${messages}")
endif()
# CMake wraps a message's lines near 77 columns, where the program's path puts the break, and
# sets two spaces after a full stop: the match reads every run of white space as one space.
string(REGEX REPLACE "[ \t\r\n]+" " " said "${output}${messages}")
if(NOT said MATCHES "${EXPECT}")
  message(FATAL_ERROR "The check failed without the line \"${EXPECT}\":\n${output}${messages}")
endif()
message(STATUS "The check refused the report as it must:\n${messages}")
