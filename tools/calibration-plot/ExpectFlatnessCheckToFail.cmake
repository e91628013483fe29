# Runs the calibration plot with the correction removed, and passes only when the program ends by
# reporting that the flatness check failed: exit code 1, its report of the failed check, and the
# picture written. Any other end fails: a crash, a refused Start, a run that did not end, a picture
# that could not be written.
#
#   cmake -DPROGRAM=<calibration_plot> -DPICTURE=<file.png> -P ExpectFlatnessCheckToFail.cmake

set(failed_check_report "FAILED: the corrected response is not flatter than the room by the margin.")

# A picture left by an earlier run must not count as written by this one.
file(REMOVE "${PICTURE}")
execute_process(COMMAND "${PROGRAM}" --without-correction --output "${PICTURE}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ECHO_OUTPUT_VARIABLE ECHO_ERROR_VARIABLE)

if(NOT result STREQUAL "1")
    message(FATAL_ERROR "The program was to end with the flatness check failed (exit code 1); it ended with '${result}'.")
endif()
string(FIND "${output}" "${failed_check_report}" report_at)
if(report_at EQUAL -1)
    message(FATAL_ERROR "The program ended with exit code 1 without reporting that the flatness check failed.")
endif()
if(NOT EXISTS "${PICTURE}")
    message(FATAL_ERROR "The program reported the failed check, but wrote no picture to ${PICTURE}.")
endif()
