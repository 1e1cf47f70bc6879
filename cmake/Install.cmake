# Installation of the plug-in's bundle and the standalone application.
#
# The plug-in starts the standalone application from <prefix>/bin/quorvia, a path fixed when
# the project is configured, so the prefix is chosen then (CMAKE_INSTALL_PREFIX) and not with
# "cmake --install --prefix". The bundle goes where Linux VST3 hosts look:
#   prefix under the home folder (a user install, e.g. ~/.local)  ->  ~/.vst3
#   any other prefix (a system install, e.g. /usr/local)          ->  <prefix>/lib/vst3
# QUORVIA_VST3_INSTALL_DIR overrides that choice. The "uninstall" target removes exactly what
# was installed, honouring DESTDIR as the installation did.
#
# macOS: the bundle goes to ~/Library/Audio/Plug-Ins/VST3, where hosts look for a user's
# plug-ins, and the standalone application to /Applications/Quorvia.app, the one path the
# plug-in opens; neither depends on the prefix.

set (QUORVIA_VST3_INSTALL_DIR "" CACHE PATH "Where the Quorvia.vst3 bundle is installed (empty: chosen from the prefix)")

# Whether the prefix lies inside the home folder, compared as text (a home folder's name may
# hold characters a regular expression would read).
set (home "$ENV{HOME}")
string (LENGTH "${home}/" homeLength)
string (SUBSTRING "${CMAKE_INSTALL_PREFIX}/" 0 ${homeLength} prefixStart)

if (QUORVIA_VST3_INSTALL_DIR)
    set (vst3_folder "${QUORVIA_VST3_INSTALL_DIR}")
elseif (APPLE)
    set (vst3_folder "${home}/Library/Audio/Plug-Ins/VST3")
elseif (home AND NOT home STREQUAL "/" AND prefixStart STREQUAL "${home}/")
    set (vst3_folder "${home}/.vst3")
else()
    set (vst3_folder "${CMAKE_INSTALL_PREFIX}/lib/vst3")
endif()

set (QUORVIA_INSTALLED_BUNDLE "${vst3_folder}/Quorvia.vst3")

if (APPLE)
    # Nothing installed on macOS depends on the prefix. Bundles of an earlier build may hold
    # files this one no longer has.
    install (CODE "file (REMOVE_RECURSE \"\$ENV{DESTDIR}${QUORVIA_INSTALLED_BUNDLE}\" \"\$ENV{DESTDIR}${QUORVIA_STANDALONE_INSTALL_PATH}\")")
else()
    install (CODE "
    if (NOT CMAKE_INSTALL_PREFIX STREQUAL \"${CMAKE_INSTALL_PREFIX}\")
        message (WARNING \"Installing to \${CMAKE_INSTALL_PREFIX}, but the plug-in looks for the standalone application at ${QUORVIA_STANDALONE_INSTALL_PATH}: set CMAKE_INSTALL_PREFIX when configuring instead.\")
    endif()
    # A bundle of an earlier build may hold files this one no longer has.
    file (REMOVE_RECURSE \"\$ENV{DESTDIR}${QUORVIA_INSTALLED_BUNDLE}\")")
endif()

install (DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:QuorviaRelay_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
         DESTINATION "${vst3_folder}"
         USE_SOURCE_PERMISSIONS)

configure_file (${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake.in ${PROJECT_BINARY_DIR}/Uninstall.cmake @ONLY)
add_custom_target (uninstall
    COMMAND ${CMAKE_COMMAND} -P ${PROJECT_BINARY_DIR}/Uninstall.cmake
    COMMENT "Removing Quorvia.vst3 and quorvia"
    VERBATIM)
