# Installs the build to two prefixes chosen only when installing (one under a staging folder
# with DESTDIR, one in a scratch home folder, where the user's folders are used), checks that the
# bundles and the standalone application land together, and asks each installed plug-in module
# which application it would start: its own installation's (through symlinks too), the one in
# QUORVIA_STANDALONE_PATH when set, the configured one for a module outside any installation.
# Then uninstalls and checks that exactly what was installed is gone.
#   cmake -DBUILD_DIR=... -DCONFIGURED_STANDALONE=... -DPYTHON=... -DPROBE=... [-DWITH_LV2=ON] -P InstallCheck.cmake

set (scratch "${BUILD_DIR}/test-output/install-check")
file (REMOVE_RECURSE "${scratch}")

set (stage "${scratch}/stage")
set (home "${scratch}/home")

function (run what)
    execute_process (COMMAND ${CMAKE_COMMAND} -E env --unset=QUORVIA_STANDALONE_PATH ${ARGN}
                     RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if (NOT result EQUAL 0)
        message (FATAL_ERROR "${what} failed (${result}):\n${output}")
    endif()
    set (output "${output}" PARENT_SCOPE)
endfunction()

function (expect_executable path)
    execute_process (COMMAND test -x "${path}" RESULT_VARIABLE notExecutable)
    if (notExecutable OR IS_DIRECTORY "${path}")
        message (FATAL_ERROR "not installed as an executable: ${path}")
    endif()
endfunction()

# Which application the module at path starts, with the extra environment given.
function (expect_module_starts module expected)
    if (NOT EXISTS "${module}")
        message (FATAL_ERROR "not installed: ${module}")
    endif()
    run ("asking ${module}" ${ARGN} ${PYTHON} ${PROBE} ${module})
    string (STRIP "${output}" answer)
    if (NOT answer STREQUAL expected)
        message (FATAL_ERROR "${module} would start \"${answer}\", not \"${expected}\"")
    endif()
endfunction()

# The layout of one installation: where its modules are and what they must start.
function (check_installation vst3Folder lv2Folder program)
    expect_executable ("${program}")
    expect_module_starts ("${vst3Folder}/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so" "${program}")
    if (WITH_LV2)
        expect_module_starts ("${lv2Folder}/Quorvia.lv2/libQuorvia.so" "${program}")
    endif()
endfunction()

# 1. A system-like prefix given with --prefix, staged with DESTDIR.
set (prefixA "/opt/quorvia-check")
run ("cmake --install --prefix ${prefixA} with DESTDIR" DESTDIR=${stage} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefixA})
set (rootA "${stage}${prefixA}")
check_installation ("${rootA}/lib/vst3" "${rootA}/lib/lv2" "${rootA}/bin/quorvia")

# The explicit override still wins over the installation's own application.
expect_module_starts ("${rootA}/lib/vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so" "/opt/elsewhere/quorvia"
                      QUORVIA_STANDALONE_PATH=/opt/elsewhere/quorvia)

# Without its own application a system installation still names its own, never the configured
# prefix's (a package installs to /usr whatever the build was configured with).
file (RENAME "${rootA}/bin/quorvia" "${rootA}/bin/quorvia.moved")
expect_module_starts ("${rootA}/lib/vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so" "${rootA}/bin/quorvia")
file (RENAME "${rootA}/bin/quorvia.moved" "${rootA}/bin/quorvia")

# Bundles linked into a user's plug-in folders belong to the installation they link to.
set (linkHome "${scratch}/link-home")
file (MAKE_DIRECTORY "${linkHome}/.vst3" "${linkHome}/.local/bin")
file (WRITE "${linkHome}/.local/bin/quorvia" "not the installation's")
file (CREATE_LINK "${rootA}/lib/vst3/Quorvia.vst3" "${linkHome}/.vst3/Quorvia.vst3" SYMBOLIC)
file (CREATE_LINK "${rootA}/lib/lv2" "${linkHome}/.lv2" SYMBOLIC)
check_installation ("${linkHome}/.vst3" "${linkHome}/.lv2" "${rootA}/bin/quorvia")

# A module outside any installation's layout falls back on the configured application.
file (COPY "${rootA}/lib/vst3/Quorvia.vst3" DESTINATION "${scratch}/loose")
expect_module_starts ("${scratch}/loose/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so" "${CONFIGURED_STANDALONE}")

# 2. A prefix inside the home folder: the folders hosts scan for the user's plug-ins.
file (MAKE_DIRECTORY "${home}")
run ("cmake --install --prefix ~/.local" HOME=${home} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${home}/.local)
check_installation ("${home}/.vst3" "${home}/.lv2" "${home}/.local/bin/quorvia")

# Something of the user's next to the bundle, which uninstalling must leave alone.
file (WRITE "${home}/.vst3/Other.vst3/Contents/x86_64-linux/Other.so" "not ours")

# Installing again over an earlier installation works too.
run ("cmake --install ~/.local, again" HOME=${home} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${home}/.local)

run ("uninstall" ${CMAKE_COMMAND} -P ${BUILD_DIR}/Uninstall.cmake)

set (removed "${home}/.vst3/Quorvia.vst3" "${home}/.local/bin/quorvia")
if (WITH_LV2)
    list (APPEND removed "${home}/.lv2/Quorvia.lv2")
endif()
foreach (path IN LISTS removed)
    if (EXISTS "${path}")
        message (FATAL_ERROR "left after uninstalling: ${path}")
    endif()
endforeach()

if (NOT EXISTS "${home}/.vst3/Other.vst3/Contents/x86_64-linux/Other.so")
    message (FATAL_ERROR "uninstalling removed a bundle that is not ours")
endif()

# The uninstallation removed the last installation only: the staged one is still whole.
check_installation ("${rootA}/lib/vst3" "${rootA}/lib/lv2" "${rootA}/bin/quorvia")

message (STATUS "installed under ${rootA} and ${home}; each installed module starts its own quorvia")
