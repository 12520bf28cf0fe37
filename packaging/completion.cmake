# Writes the bash completion of branchbench_repeat from its --help:
#   cmake -DTOOL=... -DTEMPLATE=... -DOUTPUT=... -P completion.cmake
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} --help failed: ${status}")
endif()
# Each option as the help lists it, at the start of its line ("  --repeat N").
string(REGEX MATCHALL "\n  --[a-z][a-z-]*( [A-Z]+)?" entries "${help}")
set(options "")
set(number_options "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "--[a-z][a-z-]*" name "${entry}")
  list(APPEND options ${name})
  # An option whose value is one of the letters N, K, S, P, Q takes a number.
  if(entry MATCHES " [NKSPQ]$")
    list(APPEND number_options ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES options)
# The values of --edition and --mode, as the help names them.
string(REGEX MATCH "--edition NAME +([a-z]+) \\(the default\\), ([a-z]+) or ([a-z]+)" editions "${help}")
set(BB_REPEAT_EDITIONS "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}")
set(BB_REPEAT_MODES "cold warm both")
if(NOT editions OR NOT help MATCHES "cold: " OR NOT help MATCHES "warm: " OR NOT help MATCHES "both \\(the default\\)")
  message(FATAL_ERROR "${TOOL} --help names no editions or modes as this script reads them")
endif()
list(JOIN options " " BB_REPEAT_OPTIONS)
list(JOIN number_options " | " BB_REPEAT_NUMBER_OPTIONS)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
