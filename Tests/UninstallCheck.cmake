# Uninstalls from records, each row a record of a small fake installation with one line or
# one file changed, and checks that a whole record removes exactly its files (and the bundle
# folders left empty), while a record with any line it cannot trust removes nothing at all.
#   cmake -DBUILD_DIR=... -DUNINSTALL=<build>/Uninstall.cmake -P UninstallCheck.cmake

cmake_minimum_required (VERSION 3.22)

set (scratch "${BUILD_DIR}/test-output/uninstall-check")
file (REMOVE_RECURSE "${scratch}")

# name|extra record line (empty: none)|setup (empty, or "link": Quorvia.lv2 is a symlink to victim/)|refused
set (rows
    "a whole record||-|NO"
    "a file outside every recorded folder|file @ROOT@/victim/keep.txt|-|YES"
    "a path climbing out with ..|file @ROOT@/plugins/Quorvia.vst3/../Other.vst3/Contents/x.so|-|YES"
    "a path with .|file @ROOT@/plugins/./Other.vst3/Contents/x.so|-|YES"
    "a folder recorded instead of a file|file @ROOT@/plugins/Quorvia.vst3/Contents|-|YES"
    "another plug-in's file in a recorded folder|file @ROOT@/plugins/Other.vst3/Contents/x.so|-|YES"
    "a symlink leading out of the recorded folder|file @ROOT@/plugins/Quorvia.lv2/keep.txt|link|YES"
    "the root as a recorded folder|folder /|-|YES"
    "a relative recorded folder|folder victim|-|YES"
    "a relative file|file victim/keep.txt|-|YES"
    "a line of an older record|@ROOT@/plugins/Quorvia.vst3|-|YES")

set (failures "")

foreach (row IN LISTS rows)
    string (REPLACE "|" ";" fields "${row}")
    list (GET fields 0 name)
    list (GET fields 1 extra)
    list (GET fields 2 setup)
    list (GET fields 3 refused)
    string (MAKE_C_IDENTIFIER "${name}" id)
    set (root "${scratch}/${id}")
    string (REPLACE "@ROOT@" "${root}" extra "${extra}")

    # What the installation wrote, and what is someone else's.
    set (ours "${root}/plugins/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so"
              "${root}/plugins/Quorvia.vst3/Contents/Resources/moduleinfo.json"
              "${root}/bin/quorvia")
    set (theirs "${root}/victim/keep.txt" "${root}/plugins/Other.vst3/Contents/x.so")
    foreach (path IN LISTS ours theirs)
        file (WRITE "${path}" "x")
    endforeach()
    if (setup STREQUAL "link")
        file (CREATE_LINK "${root}/victim" "${root}/plugins/Quorvia.lv2" SYMBOLIC)
    endif()

    set (record "${root}/record.txt")
    file (WRITE "${record}" "folder ${root}/plugins\nfolder ${root}/bin\n")
    foreach (path IN LISTS ours)
        file (APPEND "${record}" "file ${path}\n")
    endforeach()
    if (extra)
        file (APPEND "${record}" "${extra}\n")
    endif()

    execute_process (COMMAND ${CMAKE_COMMAND} -DRECORD=${record} -P ${UNINSTALL}
                     RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

    set (problems "")
    if (refused)
        if (result EQUAL 0)
            list (APPEND problems "it was not refused")
        endif()
        string (FIND "${output}" "Refusing to uninstall" said)
        string (REGEX REPLACE "^(file|folder) " "" extraPath "${extra}")
        string (FIND "${output}" "${extraPath}" namedPath)
        if (said EQUAL -1 OR namedPath EQUAL -1)
            list (APPEND problems "the message does not say what was refused")
        endif()
        foreach (path IN LISTS ours theirs)
            if (NOT EXISTS "${path}")
                list (APPEND problems "removed ${path}")
            endif()
        endforeach()
        if (NOT EXISTS "${record}")
            list (APPEND problems "the record is gone")
        endif()
    else()
        if (NOT result EQUAL 0)
            list (APPEND problems "it failed (${result})")
        endif()
        foreach (path IN LISTS ours ITEMS "${root}/plugins/Quorvia.vst3" "${record}")
            if (EXISTS "${path}")
                list (APPEND problems "left ${path}")
            endif()
        endforeach()
        foreach (path IN LISTS theirs ITEMS "${root}/plugins" "${root}/bin")
            if (NOT EXISTS "${path}")
                list (APPEND problems "removed ${path}")
            endif()
        endforeach()
    endif()

    if (problems)
        list (JOIN problems "; " text)
        list (APPEND failures "${name}: ${text}\n${output}")
    endif()
endforeach()

if (failures)
    list (JOIN failures "\n" text)
    message (FATAL_ERROR "${text}")
endif()

list (LENGTH rows count)
message (STATUS "${count} records: the whole one removed exactly its files, every other removed nothing")
