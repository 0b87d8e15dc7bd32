# Windows resources of the programs: the icon and the version information that Explorer shows.
# Included by the top-level CMakeLists.txt before the programs' folders, so that each can call
# tranchette_windows_resources(). Elsewhere than on Windows the function does nothing.
if(WIN32)
    enable_language(RC)
endif()

set(TRANCHETTE_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR})

# Sets `out_var` to the project's version as the four numbers Windows wants, joined by
# `separator`: 0.1 becomes 0,1,0,0 (a resource's FILEVERSION) or 0.1.0.0 (a manifest).
function(tranchette_four_part_version separator out_var)
    set(numbers ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
        ${PROJECT_VERSION_TWEAK})
    set(parts)
    foreach(number IN LISTS numbers)
        if(number STREQUAL "")
            set(number 0)
        endif()
        list(APPEND parts ${number})
    endforeach()
    list(JOIN parts "${separator}" joined)
    set(${out_var} ${joined} PARENT_SCOPE)
endfunction()

# Writes `rc_template` (a .rc.in file of this folder) with the project's version and icon filled
# in to the build folder and sets `out_var` to the written file.
function(tranchette_configure_rc rc_template out_var)
    tranchette_four_part_version("," TRANCHETTE_RC_VERSION)
    set(TRANCHETTE_ICON_FILE ${PROJECT_SOURCE_DIR}/packaging/icons/tranchette.ico)
    get_filename_component(name ${rc_template} NAME)
    string(REGEX REPLACE "\\.in$" "" name ${name})
    set(rc_file ${PROJECT_BINARY_DIR}/windows-resources/${name})
    configure_file(${rc_template} ${rc_file} @ONLY)
    set(${out_var} ${rc_file} PARENT_SCOPE)
endfunction()

# Adds the resources of `rc_template` to the Windows executable `target`; nothing elsewhere.
#   tranchette_windows_resources(tranchette-split ${PROJECT_SOURCE_DIR}/packaging/windows/tranchette-split.rc.in)
function(tranchette_windows_resources target rc_template)
    if(NOT WIN32)
        return()
    endif()
    tranchette_configure_rc(${rc_template} rc_file)
    target_sources(${target} PRIVATE ${rc_file})
endfunction()
