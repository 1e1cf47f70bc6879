# Runs inside "cmake --install" and cpack (included by the code Install.cmake installs), so the
# folders follow the prefix given to that installation. Set by the caller:
#   quorvia_vst3_bundle, quorvia_lv2_bundle (empty without LV2), quorvia_program   what was built
#   quorvia_vst3_folder, quorvia_lv2_folder   the configured overrides (empty: from the prefix)
#   quorvia_strip   the strip program, used when the installation strips (--strip, cpack)
#   quorvia_record  where "uninstall" finds what was put in place

get_filename_component (prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)

# Whether the prefix lies inside the home folder, compared as text (a home folder's name may
# hold characters a regular expression would read).
set (home "$ENV{HOME}")
string (LENGTH "${home}/" homeLength)
string (SUBSTRING "${prefix}/" 0 ${homeLength} prefixStart)

if (home AND NOT home STREQUAL "/" AND prefixStart STREQUAL "${home}/")
    # The folders hosts scan for a user's plug-ins, and the user's own programs.
    set (vst3_folder "${home}/.vst3")
    set (lv2_folder "${home}/.lv2")
    set (bin_folder "${home}/.local/bin")
else()
    set (vst3_folder "${prefix}/lib/vst3")
    set (lv2_folder "${prefix}/lib/lv2")
    set (bin_folder "${prefix}/bin")
endif()

if (quorvia_vst3_folder)
    set (vst3_folder "${quorvia_vst3_folder}")
endif()

if (quorvia_lv2_folder)
    set (lv2_folder "${quorvia_lv2_folder}")
endif()

set (bundles "${quorvia_vst3_bundle}|${vst3_folder}")
if (quorvia_lv2_bundle)
    list (APPEND bundles "${quorvia_lv2_bundle}|${lv2_folder}")
endif()

# The record: the folders installed into, then every file written there (see Uninstall.cmake.in).
set (installed "")
set (installedFolders "")

foreach (bundle IN LISTS bundles)
    string (REPLACE "|" ";" parts "${bundle}")
    list (GET parts 0 source)
    list (GET parts 1 folder)
    get_filename_component (name "${source}" NAME)
    set (target "$ENV{DESTDIR}${folder}/${name}")

    # A bundle of an earlier build may hold files this one no longer has.
    file (REMOVE_RECURSE "${target}")
    file (INSTALL DESTINATION "${folder}" TYPE DIRECTORY FILES "${source}" USE_SOURCE_PERMISSIONS)

    # Hosts load the modules, nobody runs them: like any shared object they need no execute bit.
    file (GLOB_RECURSE modules "${target}/*.so")
    if (modules)
        file (CHMOD ${modules} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
    file (GLOB_RECURSE bundleFiles LIST_DIRECTORIES false "${target}/*")
    list (APPEND installed ${bundleFiles})
    list (APPEND installedFolders "$ENV{DESTDIR}${folder}")
endforeach()

file (INSTALL DESTINATION "${bin_folder}" TYPE EXECUTABLE FILES "${quorvia_program}")
get_filename_component (programName "${quorvia_program}" NAME)
list (APPEND installed "$ENV{DESTDIR}${bin_folder}/${programName}")
list (APPEND installedFolders "$ENV{DESTDIR}${bin_folder}")

if (CMAKE_INSTALL_DO_STRIP AND quorvia_strip)
    file (GLOB_RECURSE modules "$ENV{DESTDIR}${vst3_folder}/*.so" "$ENV{DESTDIR}${lv2_folder}/*.so")
    foreach (binary IN LISTS modules ITEMS "$ENV{DESTDIR}${bin_folder}/${programName}")
        execute_process (COMMAND "${quorvia_strip}" --strip-unneeded --remove-section=.comment --remove-section=.note "${binary}"
                         RESULT_VARIABLE stripped)
        if (NOT stripped EQUAL 0)
            message (FATAL_ERROR "could not strip ${binary}")
        endif()
    endforeach()
endif()

# cpack installs into a staging folder of its own, which is no installation to uninstall; it runs
# this code itself, while "cmake --install" and the build tools' install targets run it as a
# script.
if (DEFINED CMAKE_SCRIPT_MODE_FILE)
    set (lines "")
    foreach (folder IN LISTS installedFolders)
        string (APPEND lines "folder ${folder}\n")
    endforeach()
    foreach (path IN LISTS installed)
        string (APPEND lines "file ${path}\n")
    endforeach()
    file (WRITE "${quorvia_record}" "${lines}")
endif()
