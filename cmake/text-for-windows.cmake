# A text file for the Windows zip: LF line ends become CR LF, and a manual page is first
# formatted as plain UTF-8 text (no overstriking, no hyphenation).
#   cmake -DIN=<file> -DOUT=<file> [-DGROFF=<groff>] -P text-for-windows.cmake
if(GROFF)
  execute_process(COMMAND "${GROFF}" -man -Tutf8 -rHY=0 -P-cbou -ww "${IN}"
                  OUTPUT_VARIABLE text
                  ERROR_VARIABLE warnings
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR warnings)
    message(FATAL_ERROR "${IN} does not format cleanly: ${warnings}")
  endif()
else()
  file(READ "${IN}" text)
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
