# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compiler, posix thread model (the
# win32 thread model has no std::thread). Everything is linked statically, so the executables
# need no MinGW DLLs beside them, and they run under Wine through CTest.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-posix.cmake

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRANCHETTE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRANCHETTE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRANCHETTE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TRANCHETTE_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TRANCHETTE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthread go into each executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# add_test() and test discovery run the Windows executables through Wine.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(TRANCHETTE_WINE wine)
    if(TRANCHETTE_WINE)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${TRANCHETTE_WINE})
    endif()
endif()
