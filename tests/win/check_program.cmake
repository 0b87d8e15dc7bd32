# The Windows window as it is shipped: it imports only DLLs that every Windows 10 has, and stays
# under 2.5 MB (2.0 MB now, with zlib's inflate and deflate in the engine).
#
#   cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DPROGRAM=<tranchette.exe> -P check_program.cmake
cmake_minimum_required(VERSION 3.25)

# System DLLs of Windows 10 itself, lower case. msvcrt.dll is the system's own C runtime (not a
# Visual C++ redistributable).
set(allowed_dlls kernel32.dll user32.dll gdi32.dll comctl32.dll shell32.dll ole32.dll
    oleaut32.dll advapi32.dll comdlg32.dll shlwapi.dll uxtheme.dll msvcrt.dll)
set(size_limit 2500000)

if(NOT OBJDUMP)
    message(FATAL_ERROR "no objdump for the target: cannot list the program's imports")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed (${status})")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${headers}")
if(NOT lines)
    message(FATAL_ERROR "no imported DLL found in ${PROGRAM}")
endif()
set(failures "")
set(imported "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    list(APPEND imported ${dll})
    if(NOT dll IN_LIST allowed_dlls)
        string(APPEND failures "  imports ${dll}, which Windows does not have of itself\n")
    endif()
endforeach()
file(SIZE ${PROGRAM} size)
if(size GREATER_EQUAL size_limit)
    string(APPEND failures "  ${size} bytes, at least ${size_limit}\n")
endif()
list(JOIN imported ", " imported)
if(failures)
    message(FATAL_ERROR "${PROGRAM}:\n${failures}")
endif()
message(STATUS "${PROGRAM}: ${size} bytes, imports ${imported}")
