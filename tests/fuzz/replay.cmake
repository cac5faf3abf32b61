# Runs the fuzz target FUZZER once over every file in CORPUS and REGRESSIONS (which may be
# missing): the test fails when any input crashes it or breaks one of its rules.
file(GLOB seeds LIST_DIRECTORIES false "${CORPUS}/*")
if(NOT seeds)
    message(FATAL_ERROR "no seed inputs in ${CORPUS}")
endif()
file(GLOB kept LIST_DIRECTORIES false "${REGRESSIONS}/*")
list(LENGTH seeds seed_count)
list(LENGTH kept kept_count)
execute_process(COMMAND "${FUZZER}" ${seeds} ${kept} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${FUZZER} failed (${status}) on one of its inputs")
endif()
message(STATUS "${seed_count} seed and ${kept_count} kept inputs replayed")
