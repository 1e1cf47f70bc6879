# Installs the build into a staging folder (DESTDIR), checks that the bundle and the standalone
# application land where hosts and the plug-in look for them, then uninstalls and checks that
# both are gone and nothing else was removed.
#   cmake -DBUILD_DIR=... -DBUNDLE=... -DSTANDALONE=... -P InstallCheck.cmake

set (stage "${BUILD_DIR}/test-output/install-stage")
file (REMOVE_RECURSE "${stage}")

function (run what)
    execute_process (COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage} ${ARGN}
                     RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if (NOT result EQUAL 0)
        message (FATAL_ERROR "${what} failed (${result}):\n${output}")
    endif()
endfunction()

run ("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR})

# Something of the user's next to the bundle, which uninstalling must leave alone.
get_filename_component (vst3_folder "${stage}${BUNDLE}" DIRECTORY)
file (WRITE "${vst3_folder}/Other.vst3/Contents/x86_64-linux/Other.so" "not ours")

foreach (expected "${stage}${BUNDLE}/Contents/x86_64-linux/Quorvia.so" "${stage}${STANDALONE}")
    if (NOT EXISTS "${expected}")
        message (FATAL_ERROR "not installed: ${expected}")
    endif()
endforeach()

execute_process (COMMAND test -x "${stage}${STANDALONE}" RESULT_VARIABLE notExecutable)
if (notExecutable)
    message (FATAL_ERROR "not executable: ${stage}${STANDALONE}")
endif()

# Installing again over an earlier installation works too.
run ("cmake --install, again" ${CMAKE_COMMAND} --install ${BUILD_DIR})

run ("uninstall" ${CMAKE_COMMAND} -P ${BUILD_DIR}/Uninstall.cmake)

foreach (removed "${stage}${BUNDLE}" "${stage}${STANDALONE}")
    if (EXISTS "${removed}")
        message (FATAL_ERROR "left after uninstalling: ${removed}")
    endif()
endforeach()

if (NOT EXISTS "${vst3_folder}/Other.vst3/Contents/x86_64-linux/Other.so")
    message (FATAL_ERROR "uninstalling removed a bundle that is not ours")
endif()

message (STATUS "installed and uninstalled ${BUNDLE} and ${STANDALONE} under ${stage}")
