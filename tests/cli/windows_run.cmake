# Runs of the Windows build of tranchette-split (under Wine when cross-built), checked from the
# outside: its exit status, what it writes to each stream, and the segment files it leaves; a
# job, a general split, and two jobs into one folder, whose older files the second names and
# --replace removes.
#
#   cmake -DPROGRAM=<tranchette-split.exe> [-DEMULATOR=<wine>] -DWORK_DIR=<dir>
#         -DINPUT_NAME=<file name> -DOUTPUT_NAME=<folder path, missing> -P windows_run.cmake
#
# The paths are relative to WORK_DIR and may hold any characters: they reach the program as the
# wide-character command line, and its output names them in UTF-8.
cmake_minimum_required(VERSION 3.25)

foreach(variable PROGRAM WORK_DIR INPUT_NAME OUTPUT_NAME)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/${INPUT_NAME}"
     "{\"@odata.context\": \"ctx\", \"value\": [{\"Id\": 1}, {\"Id\": 2}, {\"Id\": 3}]}")

execute_process(
    COMMAND ${EMULATOR} "${PROGRAM}" "${INPUT_NAME}" "${OUTPUT_NAME}" --size 2
    WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)

set(failures "")
# Compares two variables by name, so that quotes and semicolons in their text do no harm.
macro(expect_equal actual expected what)
    if(NOT "${${actual}}" STREQUAL "${${expected}}")
        string(APPEND failures "\n  ${what}: '${${actual}}', expected '${${expected}}'")
    endif()
endmacro()

set(zero 0)
expect_equal(status zero "exit status")
# The program's text mode ends its lines with CR LF; execute_process hands them over as LF.
string(REGEX REPLACE "\\.json$" "" base "${INPUT_NAME}")
string(REGEX REPLACE "^Split into 2 segment files in [0-9]+\\.[0-9]+ s; output folder: " ""
       named_folder "${out}")
set(expected_folder "${OUTPUT_NAME}\n")
expect_equal(named_folder expected_folder "standard output after the figures")
set(statuses
    "Opening JSON...Please be patient for large files!\n"
    "Enumerating items...Please be patient for large files!\n"
    "Total Items: 3\n"
    "Segmenting items in JSON...Please be patient for large files!\n"
    "Total Items: 3 Processed: 50.0%\n"
    "Total Items: 3 Processed: 100.0%\n")
string(JOIN "" expected_err ${statuses})
expect_equal(err expected_err "standard error")

# The segment files, with the platform's line ending.
set(first [=[
{
    "@odata.context": "ctx",
    "value": [
        {
            "Id": 1
        },
        {
            "Id": 2
        }
    ]
}
]=])
set(second [=[
{
    "@odata.context": "ctx",
    "value": [
        {
            "Id": 3
        }
    ]
}
]=])
string(REPLACE "\n" "\r\n" first "${first}")
string(REPLACE "\n" "\r\n" second "${second}")
file(GLOB written RELATIVE "${WORK_DIR}/${OUTPUT_NAME}" "${WORK_DIR}/${OUTPUT_NAME}/*")
list(SORT written)
set(expected_files "${base}_segment_1.json;${base}_segment_2.json")
expect_equal(written expected_files "files written")
foreach(k 1 2)
    set(path "${WORK_DIR}/${OUTPUT_NAME}/${base}_segment_${k}.json")
    if(EXISTS "${path}")
        # Compared as hexadecimal: file(READ) as text would drop the CRs.
        file(READ "${path}" content HEX)
        set(expected "${first}")
        if(k EQUAL 2)
            set(expected "${second}")
        endif()
        string(HEX "${expected}" expected)
        expect_equal(content expected "bytes of segment ${k}")
    endif()
endforeach()

# --compress: zstd is refused, this build having no libzstd; gzip writes one gzip member a file,
# whose trailer gives the size of the text it holds (the file above, with CR LF line ends).
execute_process(
    COMMAND ${EMULATOR} "${PROGRAM}" "${INPUT_NAME}" zstd_out --size 2 --compress zstd
    WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE zstd_out
    ERROR_VARIABLE zstd_err)
set(two 2)
expect_equal(status two "exit status of --compress zstd")
string(REGEX REPLACE "\n.*" "" zstd_err "${zstd_err}")
set(expected_line "--compress zstd: this build does not write zstd; use gzip")
expect_equal(zstd_err expected_line "first line of --compress zstd")
if(EXISTS "${WORK_DIR}/zstd_out")
    string(APPEND failures "\n  --compress zstd made its output folder")
endif()
execute_process(
    COMMAND ${EMULATOR} "${PROGRAM}" "${INPUT_NAME}" gzip_out --size 2 --compress gzip --quiet
    WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE gzip_out
    ERROR_VARIABLE gzip_err)
expect_equal(status zero "exit status of --compress gzip")
file(GLOB written RELATIVE "${WORK_DIR}/gzip_out" "${WORK_DIR}/gzip_out/*")
list(SORT written)
set(expected_files "${base}_segment_1.json.gz;${base}_segment_2.json.gz")
expect_equal(written expected_files "files of --compress gzip")
set(path "${WORK_DIR}/gzip_out/${base}_segment_1.json.gz")
if(EXISTS "${path}")
    file(READ "${path}" content HEX)
    string(SUBSTRING "${content}" 0 4 magic)
    set(gzip_magic "1f8b")
    expect_equal(magic gzip_magic "first bytes of a gzip file")
    # ISIZE, the trailer's last four bytes, little-endian.
    string(LENGTH "${content}" hex_length)
    math(EXPR at "${hex_length} - 8")
    string(SUBSTRING "${content}" ${at} 8 trailer)
    string(LENGTH "${first}" first_size)
    math(EXPR expected_trailer "${first_size}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${expected_trailer}" 2 -1 size_hex)
    string(LENGTH "${size_hex}" size_digits)
    while(size_digits LESS 8)
        string(PREPEND size_hex "0")
        string(LENGTH "${size_hex}" size_digits)
    endwhile()
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" size_hex "${size_hex}")
    string(TOLOWER "${size_hex}" size_hex)
    expect_equal(trailer size_hex "size of the text in the gzip trailer")
endif()

# A general split: the array at /data/items, under a limit that is the exact size of a file of
# two entries with CR LF line ends (108 bytes; 99 with LF), then one byte less.
file(WRITE "${WORK_DIR}/general.json" "{\"meta\": \"m\", \"data\": {\"items\": [1, 2, 3]}}")
set(two_entries [=[
{
    "meta": "m",
    "data": {
        "items": [
            1,
            2
        ]
    }
}
]=])
string(REPLACE "\n" "\r\n" two_entries "${two_entries}")
string(HEX "${two_entries}" two_entries)
foreach(limit 108 107)
    file(REMOVE_RECURSE "${WORK_DIR}/general")
    execute_process(
        COMMAND ${EMULATOR} "${PROGRAM}" general.json general --path /data/items
                --max-bytes ${limit} --quiet
        WORKING_DIRECTORY "${WORK_DIR}"
        RESULT_VARIABLE status
        OUTPUT_VARIABLE general_out
        ERROR_VARIABLE general_err)
    expect_equal(status zero "exit status of --path /data/items --max-bytes ${limit}")
    file(GLOB written RELATIVE "${WORK_DIR}/general" "${WORK_DIR}/general/*")
    list(LENGTH written count)
    if(limit EQUAL 108)
        set(expected_count 2)
        file(READ "${WORK_DIR}/general/general_segment_1.json" content HEX)
        expect_equal(content two_entries "bytes of the first file at --max-bytes 108")
    else()
        set(expected_count 3)
    endif()
    expect_equal(count expected_count "files at --max-bytes ${limit}")
endforeach()

# JSON Lines with CR LF line ends, read as such for their name: lines again (LF on every
# platform), and with --format json a top-level array with CR LF line ends.
file(WRITE "${WORK_DIR}/lines.jsonl" "{\"Id\": 1}\r\n{\"Id\": 2}\r\n{\"Id\": 3}\r\n")
foreach(format jsonl json)
    file(REMOVE_RECURSE "${WORK_DIR}/lines_${format}")
    execute_process(
        COMMAND ${EMULATOR} "${PROGRAM}" lines.jsonl lines_${format} --size 2 --format ${format}
                --quiet
        WORKING_DIRECTORY "${WORK_DIR}"
        RESULT_VARIABLE status
        OUTPUT_VARIABLE lines_out
        ERROR_VARIABLE lines_err)
    expect_equal(status zero "exit status of lines.jsonl --format ${format}")
    file(GLOB written RELATIVE "${WORK_DIR}/lines_${format}" "${WORK_DIR}/lines_${format}/*")
    list(SORT written)
    set(expected_files "lines_segment_1.${format};lines_segment_2.${format}")
    expect_equal(written expected_files "files of lines.jsonl --format ${format}")
    if(format STREQUAL "jsonl")
        set(expected "{\"Id\":1}\n{\"Id\":2}\n")
    else()
        set(expected "[\r\n    {\r\n        \"Id\": 1\r\n    },\r\n    {\r\n        \"Id\": 2\r\n    }\r\n]\r\n")
    endif()
    string(HEX "${expected}" expected)
    set(path "${WORK_DIR}/lines_${format}/lines_segment_1.${format}")
    if(EXISTS "${path}")
        file(READ "${path}" content HEX)
        expect_equal(content expected "bytes of the first file of lines.jsonl --format ${format}")
    endif()
endforeach()

# A job at --size 2 (232 files), then one at --size 100 (5 files) into the same folder: the
# second ends with a note naming the 227 older files; --replace removes exactly those, and an
# older file the system refuses to remove (a read-only one) is named, with exit status 1.
set(records "")
foreach(i RANGE 1 463)
    string(APPEND records "{\"Id\": ${i}}, ")
endforeach()
string(REGEX REPLACE ", $" "" records "${records}")
file(WRITE "${WORK_DIR}/${INPUT_NAME}" "{\"@odata.context\": \"ctx\", \"value\": [${records}]}")
set(again "${OUTPUT_NAME}-again")
macro(run_again)
    execute_process(
        COMMAND ${EMULATOR} "${PROGRAM}" "${INPUT_NAME}" "${again}" ${ARGN}
        WORKING_DIRECTORY "${WORK_DIR}"
        RESULT_VARIABLE again_status
        OUTPUT_VARIABLE again_out
        ERROR_VARIABLE again_err)
    string(REGEX REPLACE "\n$" "" again_err "${again_err}")
    string(REGEX REPLACE "^.*\n" "" again_last "${again_err}")
    file(GLOB again_files RELATIVE "${WORK_DIR}/${again}" "${WORK_DIR}/${again}/*")
    list(LENGTH again_files again_count)
endmacro()
run_again(--size 2 --quiet)
set(expected_count 232)
expect_equal(again_count expected_count "files of the first job into '${again}'")
run_again(--size 100)
expect_equal(again_status zero "exit status of the second job")
set(expected_last "Note: '${again}' still holds 227 older segment files named like this job's that it did not write, whatever input made them: ${base}_segment_6.json to ${base}_segment_232.json; run again with --replace to remove them")
expect_equal(again_last expected_last "last line of the second job")
expect_equal(again_count expected_count "files after the second job")
run_again(--size 100 --replace)
expect_equal(again_status zero "exit status with --replace")
string(REGEX REPLACE "^Split into 5 segment files in [0-9.]+ s; output folder: [^\n]*\n" ""
       removed_line "${again_out}")
set(expected_removed "Removed 227 older segment files\n")
expect_equal(removed_line expected_removed "standard output with --replace after the summary")
set(expected_files "")
foreach(k 1 2 3 4 5)
    list(APPEND expected_files "${base}_segment_${k}.json")
endforeach()
list(SORT again_files)
list(SORT expected_files)
expect_equal(again_files expected_files "files left by --replace")
file(WRITE "${WORK_DIR}/${again}/${base}_segment_9.json" "older")
file(CHMOD "${WORK_DIR}/${again}/${base}_segment_9.json" PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
run_again(--size 100 --replace)
set(one 1)
expect_equal(again_status one "exit status when an older file cannot be removed")
string(REGEX REPLACE "^Split into 5 segment files in [0-9.]+ s; output folder: [^\n]*\n" ""
       removed_line "${again_out}")
set(expected_removed "Removed 0 older segment files; 1 could not be removed\n")
expect_equal(removed_line expected_removed "standard output when an older file stays")
if(NOT again_last MATCHES "^Error: cannot remove '.*${base}_segment_9\\.json': .+$")
    string(APPEND failures "\n  the error line of a file that stays: '${again_last}'")
endif()
list(LENGTH again_files again_count)
set(expected_count 6)
expect_equal(again_count expected_count "files when an older file stays")
file(CHMOD "${WORK_DIR}/${again}/${base}_segment_9.json" PERMISSIONS OWNER_READ OWNER_WRITE)
message(STATUS "tranchette-split, a file that stays: ${again_last}")

# A failed job into "new\..\kept" and into a "\\?\" path: the folder that was there stays, the
# one the job made goes again.
file(WRITE "${WORK_DIR}/bad.json" "{\n")
file(MAKE_DIRECTORY "${WORK_DIR}/kept")
execute_process(COMMAND ${EMULATOR} cmd /c cd OUTPUT_VARIABLE windows_work_dir
                WORKING_DIRECTORY "${WORK_DIR}" OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(folder "new\\..\\kept" "\\\\?\\${windows_work_dir}\\made\\deeper")
    execute_process(
        COMMAND ${EMULATOR} "${PROGRAM}" bad.json "${folder}" --quiet
        WORKING_DIRECTORY "${WORK_DIR}"
        RESULT_VARIABLE status
        OUTPUT_VARIABLE folder_out
        ERROR_VARIABLE folder_err)
    expect_equal(status one "exit status of a failed job into '${folder}'")
    if(NOT IS_DIRECTORY "${WORK_DIR}/kept" OR EXISTS "${WORK_DIR}/new" OR EXISTS "${WORK_DIR}/made")
        string(APPEND failures "\n  folders after a failed job into '${folder}': ${folder_err}")
    endif()
    message(STATUS "tranchette-split, a failed job into '${folder}': ${folder_err}")
endforeach()

# The first document gzip-compressed, known by its first bytes, and as standard input through a
# pipe: the same two files, named after the input less both suffixes and "stdin".
set(three "{\"@odata.context\": \"ctx\", \"value\": [{\"Id\": 1}, {\"Id\": 2}, {\"Id\": 3}]}")
file(WRITE "${WORK_DIR}/three.json" "${three}")
file(ARCHIVE_CREATE OUTPUT "${WORK_DIR}/zipped.json.gz" PATHS "${WORK_DIR}/three.json"
     FORMAT raw COMPRESSION GZip)
foreach(streamed gzip stdin)
    file(REMOVE_RECURSE "${WORK_DIR}/${streamed}_out")
    if(streamed STREQUAL "gzip")
        set(streamed_base "zipped")
        execute_process(
            COMMAND ${EMULATOR} "${PROGRAM}" zipped.json.gz ${streamed}_out --size 2 --quiet
            WORKING_DIRECTORY "${WORK_DIR}"
            RESULT_VARIABLE status
            OUTPUT_VARIABLE streamed_out
            ERROR_VARIABLE streamed_err)
    else()
        set(streamed_base "stdin")
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E cat three.json
            COMMAND ${EMULATOR} "${PROGRAM}" - ${streamed}_out --size 2 --quiet
            WORKING_DIRECTORY "${WORK_DIR}"
            RESULT_VARIABLE status
            OUTPUT_VARIABLE streamed_out
            ERROR_VARIABLE streamed_err)
        # The status of each command of the pipe; the program's is the last.
        list(GET status -1 status)
    endif()
    expect_equal(status zero "exit status of the ${streamed} input: ${streamed_err}")
    file(GLOB written RELATIVE "${WORK_DIR}/${streamed}_out" "${WORK_DIR}/${streamed}_out/*")
    list(SORT written)
    set(expected_files "${streamed_base}_segment_1.json;${streamed_base}_segment_2.json")
    expect_equal(written expected_files "files of the ${streamed} input")
    foreach(k 1 2)
        set(path "${WORK_DIR}/${streamed}_out/${streamed_base}_segment_${k}.json")
        if(EXISTS "${path}")
            file(READ "${path}" content HEX)
            set(expected "${first}")
            if(k EQUAL 2)
                set(expected "${second}")
            endif()
            string(HEX "${expected}" expected)
            expect_equal(content expected "bytes of segment ${k} of the ${streamed} input")
        endif()
    endforeach()
endforeach()

if(failures)
    message(FATAL_ERROR "tranchette-split in '${WORK_DIR}':${failures}")
endif()
message(STATUS "tranchette-split: ${out}")
