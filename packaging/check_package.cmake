# Builds the Debian package in a scratch folder and checks its file list: every path in EXPECTED
# (without the leading "./", separated by "|") must be in it, and its Depends must name Qt's
# widget library when the window is in it. Run by CTest:
#   cmake -DCPACK=cpack -DDPKG_DEB=dpkg-deb -DCONFIG=<build>/CPackConfig.cmake
#         -DSCRATCH=<folder> -DEXPECTED=<paths> -P check_package.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" EXPECTED "${EXPECTED}")
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${CPACK} -G DEB --config ${CONFIG} -B ${SCRATCH}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed (${result}):\n${output}")
endif()
file(GLOB packages ${SCRATCH}/tranchette_*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one tranchette_*.deb in ${SCRATCH}, found ${count}:\n${output}")
endif()

execute_process(COMMAND ${DPKG_DEB} -c ${packages} RESULT_VARIABLE result
                OUTPUT_VARIABLE listing ERROR_VARIABLE error)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -c failed: ${error}")
endif()
# Lines end in "./usr/bin/tranchette"; folders in "/".
string(REGEX MATCHALL "\\./[^\n]*" paths "${listing}")
set(missing)
foreach(path IN LISTS EXPECTED)
    list(FIND paths ./${path} at)
    if(at EQUAL -1)
        list(APPEND missing ${path})
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "missing from the package: ${missing}\nit holds:\n${listing}")
endif()

execute_process(COMMAND ${DPKG_DEB} -f ${packages} Package Depends OUTPUT_VARIABLE fields)
if(NOT fields MATCHES "Package: tranchette\n")
    message(FATAL_ERROR "unexpected package name:\n${fields}")
endif()
if("usr/bin/tranchette" IN_LIST EXPECTED AND NOT fields MATCHES "libqt6widgets6")
    message(FATAL_ERROR "the window's Qt libraries are not among the dependencies:\n${fields}")
endif()
message(STATUS "${packages}:\n${fields}${listing}")
