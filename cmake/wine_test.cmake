# Runs a test program built for Windows under Wine, in the Wine engine's room (panelhost
# wine-room), with DIST as its drive D:. Where Wine or 32-bit execution is absent it says so in
# one line starting "skipped: ", which CTest counts as a skip.
if(NOT EXISTS /usr/lib/wine/wine)
  message("skipped: Wine is not installed (Debian's wine and wine32:i386)")
  return()
endif()
execute_process(COMMAND /usr/lib/wine/wine --version RESULT_VARIABLE runs OUTPUT_QUIET ERROR_QUIET)
if(NOT runs EQUAL 0)
  message("skipped: this kernel cannot run 32-bit programs, which Wine's loader is")
  return()
endif()
if(NOT EXISTS ${PREFIX}/system.reg)
  message(FATAL_ERROR "no Wine prefix at ${PREFIX}: the build makes it (target wine_prefix)")
endif()
execute_process(COMMAND ${PANELHOST} wine-room --master ${PREFIX} --worker ${PROGRAM} --drive d=${DIST} --
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} under Wine: ${status}")
endif()
