# Runs inside cpack (the "debian" install component, which a plain "cmake --install" leaves
# out): makes and installs what only the package carries. Set by the caller:
#   quorvia_program      the built quorvia, whose --help becomes the manual page
#   quorvia_version      the product's version
#   quorvia_source       the project's source folder
#   quorvia_work         a folder of the build for the generated files
#   quorvia_help2man     help2man, or empty when it is missing

set (doc "${CMAKE_INSTALL_PREFIX}/share/doc/quorvia-relay")
file (MAKE_DIRECTORY "${quorvia_work}")

function (compress source target)
    # -n: no name or time stamp inside, so the same input gives the same package.
    execute_process (COMMAND gzip -9nc "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE failed)
    if (failed)
        message (FATAL_ERROR "could not compress ${source}")
    endif()
endfunction()

# The manual page, from the one help text the program prints. The music folder in that text is
# the reader's own, so the build's home folder is written as ~.
if (NOT quorvia_help2man)
    message (FATAL_ERROR "help2man is missing (scripts/setup.sh installs it): the package's manual page is made from quorvia --help")
endif()
set (placeholderHome "/QUORVIAHOME")
execute_process (COMMAND ${CMAKE_COMMAND} -E env HOME=${placeholderHome} --unset=DISPLAY --unset=XDG_MUSIC_DIR
                         ${quorvia_help2man} --no-info --no-discard-stderr --section=1
                         "--name=plays and records what the Quorvia Relay plug-in relays from a DAW"
                         "--version-string=${quorvia_version}" "${quorvia_program}"
                 OUTPUT_VARIABLE manual RESULT_VARIABLE failed ERROR_VARIABLE errors)
if (failed OR NOT manual MATCHES "--headless")
    message (FATAL_ERROR "help2man could not make the manual page from ${quorvia_program} --help:\n${errors}")
endif()
string (REPLACE "${placeholderHome}" "~" manual "${manual}")
# help2man takes the usage's first line only: its continuation lines, which it puts at the top
# of the description, go back to the synopsis.
string (REGEX MATCH "\n\\.SH DESCRIPTION\n\\.IP\n(([^.\n][^\n]*\n)+)\\.PP\n" continuation "${manual}")
if (continuation)
    set (usageRest "${CMAKE_MATCH_1}")
    string (REPLACE "${continuation}" "\n.SH DESCRIPTION\n" manual "${manual}")
    string (REPLACE "\n.SH DESCRIPTION\n" "\n${usageRest}.SH DESCRIPTION\n" manual "${manual}")
endif()
file (WRITE "${quorvia_work}/quorvia.1" "${manual}")
compress ("${quorvia_work}/quorvia.1" "${quorvia_work}/quorvia.1.gz")

# The icon: the product's logo, white, on the editor's dark background so it shows on any theme.
file (READ "${quorvia_source}/Source/Resources/Icons/QuorviaLogo.svg" logo)
string (REGEX REPLACE "(<svg[^>]*>)" "\\1\n  <rect width=\"24\" height=\"24\" rx=\"5\" fill=\"#1D1734\"/>" icon "${logo}")
file (WRITE "${quorvia_work}/quorvia.svg" "${icon}")

configure_file ("${quorvia_source}/packaging/changelog.in" "${quorvia_work}/changelog" @ONLY)
compress ("${quorvia_work}/changelog" "${quorvia_work}/changelog.gz")

file (INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1" TYPE FILE FILES "${quorvia_work}/quorvia.1.gz")
file (INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/scalable/apps" TYPE FILE FILES "${quorvia_work}/quorvia.svg")
file (INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${quorvia_source}/packaging/quorvia.desktop")
file (INSTALL DESTINATION "${doc}" TYPE FILE FILES "${quorvia_source}/packaging/copyright" "${quorvia_work}/changelog.gz")
