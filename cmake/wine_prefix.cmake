# Makes the master Wine prefix with panelhost, where Wine is installed; elsewhere says so and
# leaves it out (the Wine tests skip, saying why).
if(NOT EXISTS /usr/lib/wine/wine)
  message(STATUS "Wine is not installed (Debian's wine and wine32:i386): no Wine prefix is made")
  return()
endif()
execute_process(COMMAND ${PANELHOST} wine-room --make-prefix ${PREFIX} RESULT_VARIABLE made
                OUTPUT_QUIET ERROR_VARIABLE said)
if(made EQUAL 0)
  file(TOUCH ${STAMP})
else()
  message(STATUS "No Wine prefix: ${said}")
endif()
