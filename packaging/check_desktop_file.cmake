cmake_minimum_required(VERSION 3.25)
# Checks the menu entry with desktop-file-validate, which reports errors and hints on its output
# and fails only on errors; a hint fails this check too.
#   cmake -DVALIDATE=desktop-file-validate -DFILE=tranchette.desktop -P check_desktop_file.cmake
execute_process(COMMAND ${VALIDATE} ${FILE} RESULT_VARIABLE result OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate ${FILE}:\n${output}")
endif()
