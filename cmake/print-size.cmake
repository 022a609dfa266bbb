# Prints "size: <LABEL>: <code> bytes of code, <rodata> bytes of read-only data,
# <messages> bytes of messages" for an archive or object file: the .text*, .rodata* and
# .messages sections (the texts the loader prints) of all its members, as the size
# tool lists them section by section. Sections the link discards (.reginfo,
# .MIPS.abiflags, .pdr) and debug sections are not counted.
execute_process(COMMAND ${SIZE_TOOL} -A ${FILE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "size failed on ${FILE}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(code 0)
set(rodata 0)
set(messages 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\.text[^ \t]*[ \t]+([0-9]+)")
    math(EXPR code "${code} + ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^\\.rodata[^ \t]*[ \t]+([0-9]+)")
    math(EXPR rodata "${rodata} + ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^\\.messages[ \t]+([0-9]+)")
    math(EXPR messages "${messages} + ${CMAKE_MATCH_1}")
  endif()
endforeach()
message("size: ${LABEL}: ${code} bytes of code, ${rodata} bytes of read-only data, ${messages} bytes of messages")
