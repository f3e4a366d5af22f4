# SPDX-License-Identifier: MIT
# A text of the Windows download, with CR LF line ends (whatever the source
# has: LF, CR LF or a mix):
#   cmake -DFORM=<form> -DIN=<source> -DOUT=<text> [-DGROFF=<groff>] -P windows_text.cmake
# FORM text:   the source as it is;
#      batch:  the README's batch file (its first ```bat block);
#      manual: the manual page as plain text, as groff lays it out for a
#              terminal, without bold, underlining or hyphenation.
if(FORM STREQUAL "manual")
  execute_process(
    COMMAND ${GROFF} -t -man -Tutf8 -rHY=0 -P-c -P-b -P-u -P-o ${IN}
    OUTPUT_VARIABLE content ERROR_VARIABLE errors RESULT_VARIABLE failed)
  if(failed OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff ${IN}: ${failed} ${errors}")
  endif()
else()
  file(READ ${IN} content)
endif()
string(REPLACE "\r\n" "\n" content "${content}")
if(FORM STREQUAL "batch")
  string(FIND "${content}" "```bat\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "no ```bat block in ${IN}")
  endif()
  math(EXPR start "${start} + 7")
  string(SUBSTRING "${content}" ${start} -1 content)
  string(FIND "${content}" "```" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "the ```bat block of ${IN} does not end")
  endif()
  string(SUBSTRING "${content}" 0 ${end} content)
endif()
string(REPLACE "\n" "\r\n" content "${content}")
file(WRITE ${OUT} "${content}")
