# Configures the project for macOS on this system, without building anything, and checks what
# the macOS build would make and where it would install it: the Quorvia.vst3 bundle in the
# user's ~/Library/Audio/Plug-Ins/VST3, the Quorvia.app bundle in /Applications, compiled for
# x86_64 and macOS 10.11. There is no Apple SDK here: the compilers are not tried and Apple's
# frameworks are empty stand-ins, enough for JUCE's CMake code to find them.
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DJUCE_DIR=... -DBoost_DIR=... -P MacConfigureCheck.cmake

set (scratch "${BUILD_DIR}/test-output/macos-configure")
set (home "${scratch}/home")
file (REMOVE_RECURSE "${scratch}")

foreach (framework Accelerate AppKit AudioToolbox AudioUnit AVFoundation AVKit Carbon Cocoa CoreAudio
                   CoreAudioKit CoreFoundation CoreMedia CoreMIDI CoreServices DiscRecording Foundation
                   ImageIO IOKit Metal MetalKit OpenGL QuartzCore Security StoreKit WebKit)
    file (MAKE_DIRECTORY "${scratch}/Frameworks/${framework}.framework")
endforeach()

# clang, as on a Mac: CMake gives the architecture and deployment target flags to it.
file (WRITE "${scratch}/toolchain.cmake" "
set (CMAKE_C_COMPILER clang)
set (CMAKE_CXX_COMPILER clang++)
set (CMAKE_C_COMPILER_WORKS 1)
set (CMAKE_CXX_COMPILER_WORKS 1)
set (CMAKE_FRAMEWORK_PATH \"${scratch}/Frameworks\")
")

execute_process (COMMAND ${CMAKE_COMMAND} -E env HOME=${home}
                         ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${scratch}/build
                         -DCMAKE_SYSTEM_NAME=Darwin
                         -DCMAKE_TOOLCHAIN_FILE=${scratch}/toolchain.cmake
                         -DCMAKE_BUILD_TYPE=Release
                         -DQUORVIA_BUILD_TESTS=OFF
                         -DJUCE_DIR=${JUCE_DIR}
                         -DBoost_DIR=${Boost_DIR}
                 RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if (NOT result EQUAL 0)
    message (FATAL_ERROR "configuring for macOS failed (${result}):\n${output}")
endif()

file (READ "${scratch}/build/cmake_install.cmake" installTop)
file (READ "${scratch}/build/Standalone/cmake_install.cmake" installStandalone)
file (READ "${scratch}/build/Uninstall.cmake" uninstall)
file (READ "${scratch}/build/compile_commands.json" commands)

# Each line: what, the text to find, where.
set (expectations
    "the plug-in bundle goes to the user's VST3 folder|DESTINATION \"${home}/Library/Audio/Plug-Ins/VST3\" TYPE DIRECTORY FILES \"${scratch}/build/Source/QuorviaRelay_artefacts/Release/VST3/Quorvia.vst3\"|installTop"
    "the standalone is the bundle Quorvia.app in /Applications|DESTINATION \"/Applications\" TYPE DIRECTORY FILES \"${scratch}/build/Standalone/quorvia_artefacts/Release/Quorvia.app\"|installStandalone"
    "uninstalling removes both bundles|\"${home}/Library/Audio/Plug-Ins/VST3/Quorvia.vst3\" \"/Applications/Quorvia.app\"|uninstall"
    "the code runs on macOS 10.11 and later|-mmacosx-version-min=10.11|commands"
    "the code is built for Intel Macs|-arch x86_64|commands")

foreach (expectation IN LISTS expectations)
    string (REPLACE "|" ";" parts "${expectation}")
    list (GET parts 0 what)
    list (GET parts 1 text)
    list (GET parts 2 where)
    string (FIND "${${where}}" "${text}" found)
    if (found EQUAL -1)
        message (FATAL_ERROR "${what}: \"${text}\" is not in ${where}")
    endif()
endforeach()

# Nothing for Linux hosts: no .so bundle and no program in a bin folder.
foreach (linuxOnly "x86_64-linux" "/bin/quorvia")
    string (FIND "${installTop}${installStandalone}" "${linuxOnly}" found)
    if (NOT found EQUAL -1)
        message (FATAL_ERROR "the macOS installation mentions ${linuxOnly}")
    endif()
endforeach()

file (REMOVE_RECURSE "${scratch}")
message (STATUS "macOS configuration checked")
