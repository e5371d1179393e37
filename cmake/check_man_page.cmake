# Fails unless the compressed manual page PAGE renders with groff without a single
# warning. Run with -DGROFF=... -DGZIP=... -DPAGE=...
execute_process(COMMAND ${GZIP} -dc ${PAGE}
                COMMAND ${GROFF} -ww -z -b -man -Tutf8
                ERROR_VARIABLE warnings RESULTS_VARIABLE results)
if(NOT results STREQUAL "0;0" OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE} does not render cleanly (${results}):\n${warnings}")
endif()
message(STATUS "${PAGE} renders cleanly")
