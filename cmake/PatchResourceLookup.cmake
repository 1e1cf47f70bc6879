# Makes BinaryData::getNamedResourceOriginalFilename compare pointers, not text: it answers
# only for entries of namedResourceList and never dereferences the name it is given.
# Usage: cmake -D FOLDER=<generated folder> -P PatchResourceLookup.cmake

file (GLOB generated "${FOLDER}/BinaryData*.cpp")
set (patched FALSE)

foreach (source IN LISTS generated)
    file (READ "${source}" text)
    set (from "if (strcmp (namedResourceList[i], resourceNameUTF8) == 0)")
    set (to "if (namedResourceList[i] == resourceNameUTF8)")
    string (FIND "${text}" "${from}" at)

    if (NOT at EQUAL -1)
        string (REPLACE "${from}" "${to}" text "${text}")
        file (WRITE "${source}" "${text}")
        set (patched TRUE)
    endif()
endforeach()

if (NOT patched)
    message (FATAL_ERROR "BinaryData: the original-file-name look-up was not found in ${FOLDER}")
endif()
