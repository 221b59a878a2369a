# Makes the prepared statistics database beside the program, but never over an existing one.
if(NOT EXISTS "${DB}")
    execute_process(COMMAND "${CLI}" --db "${DB}" init RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "corvana-cli init failed for ${DB}")
    endif()
endif()
