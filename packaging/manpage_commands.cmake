# Writes a help2man include file with a COMMANDS section: each morvane-cli command's own
# --help (its options and examples), so that the manual page holds what the program's
# top-level --help only lists.
#   cmake -DPROGRAM=<morvane-cli> -DCOMMANDS="ports;send;..." -DOUTPUT=<file> -P this
set(_text "[COMMANDS]\n")
foreach(_cmd IN LISTS COMMANDS)
  execute_process(COMMAND ${PROGRAM} ${_cmd} --help
                  OUTPUT_VARIABLE _help RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${_cmd} --help failed (${_rc})")
  endif()
  # roff: a backslash is \e, and a line may not start with a control character.
  string(REPLACE "\\" "\\e" _help "${_help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" _help "${_help}")
  string(APPEND _text ".SS \"morvane-cli ${_cmd}\"\n.nf\n${_help}\n.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${_text}")
