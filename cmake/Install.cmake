# Installation of the plug-in's bundles and the standalone application.
#
# Linux: every folder is chosen when installing, from the prefix given then ("cmake --install
# build --prefix DIR", or CMAKE_INSTALL_PREFIX when configuring), with DESTDIR honoured:
#   prefix under the home folder (a user install, e.g. ~/.local)  ->  ~/.vst3, ~/.lv2 and ~/.local/bin
#   any other prefix (a system install, e.g. /usr/local)          ->  <prefix>/lib/vst3, <prefix>/lib/lv2 and <prefix>/bin
# The plug-in looks for quorvia next to its own module first (StandaloneLauncher), so an
# installation works wherever it was put. QUORVIA_VST3_INSTALL_DIR and QUORVIA_LV2_INSTALL_DIR
# override the bundles' folders. The installation records what it put in place, and the
# "uninstall" target removes exactly that.
#
# macOS: the bundle goes to ~/Library/Audio/Plug-Ins/VST3, where hosts look for a user's
# plug-ins, and the standalone application to /Applications/Quorvia.app, the one path the
# plug-in opens; neither depends on the prefix.

set (QUORVIA_VST3_INSTALL_DIR "" CACHE PATH "Where the Quorvia.vst3 bundle is installed (empty: chosen from the prefix when installing)")
set (QUORVIA_LV2_INSTALL_DIR "" CACHE PATH "Where the Quorvia.lv2 bundle is installed (empty: chosen from the prefix when installing)")

# What the last installation put in place, one path a line, DESTDIR included.
set (QUORVIA_INSTALL_RECORD "${PROJECT_BINARY_DIR}/quorvia_installed.txt")

if (APPLE)
    set (home "$ENV{HOME}")

    if (QUORVIA_VST3_INSTALL_DIR)
        set (vst3_folder "${QUORVIA_VST3_INSTALL_DIR}")
    else()
        set (vst3_folder "${home}/Library/Audio/Plug-Ins/VST3")
    endif()

    set (QUORVIA_INSTALLED_BUNDLE "${vst3_folder}/Quorvia.vst3")

    # Nothing installed on macOS depends on the prefix. Bundles of an earlier build may hold
    # files this one no longer has.
    install (CODE "file (REMOVE_RECURSE \"\$ENV{DESTDIR}${QUORVIA_INSTALLED_BUNDLE}\" \"\$ENV{DESTDIR}${QUORVIA_STANDALONE_INSTALL_PATH}\")")
    install (DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:QuorviaRelay_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
             DESTINATION "${vst3_folder}"
             USE_SOURCE_PERMISSIONS)
    set (QUORVIA_UNINSTALL_FROM_RECORD OFF)
else()
    if (TARGET QuorviaRelay_LV2)
        set (lv2_bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:QuorviaRelay_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
    else()
        set (lv2_bundle "")
    endif()

    # The choices are made by InstallLayout.cmake, which runs inside the installation.
    install (CODE "
        set (quorvia_vst3_bundle \"$<GENEX_EVAL:$<TARGET_PROPERTY:QuorviaRelay_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>\")
        set (quorvia_lv2_bundle \"${lv2_bundle}\")
        set (quorvia_program \"$<TARGET_FILE:quorvia>\")
        set (quorvia_vst3_folder \"${QUORVIA_VST3_INSTALL_DIR}\")
        set (quorvia_lv2_folder \"${QUORVIA_LV2_INSTALL_DIR}\")
        set (quorvia_strip \"${CMAKE_STRIP}\")
        set (quorvia_record \"${QUORVIA_INSTALL_RECORD}\")
        include (\"${CMAKE_CURRENT_LIST_DIR}/InstallLayout.cmake\")")
    set (QUORVIA_UNINSTALL_FROM_RECORD ON)
endif()

configure_file (${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake.in ${PROJECT_BINARY_DIR}/Uninstall.cmake @ONLY)
add_custom_target (uninstall
    COMMAND ${CMAKE_COMMAND} -P ${PROJECT_BINARY_DIR}/Uninstall.cmake
    COMMENT "Removing what the last installation put in place"
    VERBATIM)
