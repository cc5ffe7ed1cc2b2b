# Runs the tour and compares one of its sections with the text it must print.
#   cmake -DCOMMAND=<program and arguments, separated by |> -DSECTION=<the section's title>
#         -DEXPECTED=<file> -P tour_section.cmake
# The section runs from its title line to the next title ("== ") or the end. Line ends are
# compared without carriage returns, which a Windows program's text output adds.
string(REPLACE "|" ";" command "${COMMAND}")
execute_process(COMMAND ${command} OUTPUT_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the tour ended with ${result}:\n${output}")
endif()
string(REPLACE "\r" "" output "${output}")
string(FIND "${output}" "\n${SECTION}\n" begin)
if(begin EQUAL -1)
    message(FATAL_ERROR "the tour printed no section \"${SECTION}\":\n${output}")
endif()
math(EXPR begin "${begin} + 1")
string(SUBSTRING "${output}" ${begin} -1 section)
string(FIND "${section}" "\n== " end)
if(NOT end EQUAL -1)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${section}" 0 ${end} section)
endif()
file(READ "${EXPECTED}" expected)
if(NOT section STREQUAL expected)
    message(FATAL_ERROR "the section differs.\nPrinted:\n${section}\nExpected:\n${expected}")
endif()
