# The portable zip holds the two programs and tranchette-split's PowerShell completion in a folder
# of their own, and nothing else. Run by
# CTest:
#   cmake -DZIP=<tranchette-...-windows-x64.zip> -DSCRATCH=<folder> -P check_windows_zip.cmake
cmake_minimum_required(VERSION 3.25)
set(expected Tranchette/tranchette-split-completion.ps1 Tranchette/tranchette-split.exe
             Tranchette/tranchette.exe)
set(programs Tranchette/tranchette-split.exe Tranchette/tranchette.exe)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(ARCHIVE_EXTRACT INPUT ${ZIP} DESTINATION ${SCRATCH})
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${SCRATCH} ${SCRATCH}/*)
list(SORT found)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "${ZIP} holds [${found}] instead of [${expected}]")
endif()
# The programs as they were built, with nothing missing.
foreach(program IN LISTS programs)
    file(SIZE ${SCRATCH}/${program} size)
    if(size LESS 100000)
        message(FATAL_ERROR "${program} in ${ZIP} has only ${size} bytes")
    endif()
endforeach()
file(READ ${SCRATCH}/Tranchette/tranchette-split-completion.ps1 completion)
if(NOT completion MATCHES "Register-ArgumentCompleter -Native -CommandName 'tranchette-split'")
    message(FATAL_ERROR "tranchette-split-completion.ps1 in ${ZIP} registers no completion")
endif()
file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "${ZIP}: ${found}")
