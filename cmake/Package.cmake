# The Debian package: "cmake --build build --target deb", or "cpack -G DEB" in the build folder
# after a plain build, makes quorvia-relay_<version>_amd64.deb. Its prefix is /usr; a plain
# "cmake --install" is not affected (the files below are in the "debian" component, which only
# cpack installs).

if (APPLE)
    return()
endif()

find_program (QUORVIA_HELP2MAN help2man)

# A developer build reads files of its source tree; it is never packaged.
if (QUORVIA_DEVELOPER_CONFIG)
    install (CODE "message (FATAL_ERROR \"This build reads the project's developer configuration (QUORVIA_DEVELOPER_CONFIG=ON); configure with -DQUORVIA_DEVELOPER_CONFIG=OFF to package it\")"
             COMPONENT debian
             EXCLUDE_FROM_ALL)
endif()

install (CODE "
    set (quorvia_program \"$<TARGET_FILE:quorvia>\")
    set (quorvia_version \"${PROJECT_VERSION}\")
    set (quorvia_source \"${PROJECT_SOURCE_DIR}\")
    set (quorvia_work \"${PROJECT_BINARY_DIR}/package-files\")
    set (quorvia_help2man \"${QUORVIA_HELP2MAN}\")
    include (\"${CMAKE_CURRENT_LIST_DIR}/PackageFiles.cmake\")"
    COMPONENT debian
    EXCLUDE_FROM_ALL)

set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME quorvia-relay)
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGE_VENDOR Quorvia)
set (CPACK_PACKAGE_CONTACT "Quorvia <support@quorvia.example>")
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_INSTALL_PREFIX /usr)
# The install runs with DESTDIR and the prefix /usr, so the layout is the one /usr gets, even
# when the build folder lies in a home folder.
set (CPACK_SET_DESTDIR ON)
set (CPACK_STRIP_FILES ON)
# The whole installation, then the package's own files.
set (CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
                                  "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")

set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvia.example")
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_DEBIAN_COMPRESSION_TYPE xz)
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "DAW plug-in relaying a track to the Quorvia player")
# The extended description; dpkg's control file gets the summary above it.
set (CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvia Relay is a VST3 and LV2 audio plug-in. Put on a track of a DAW, it
relays the host's transport and the track's audio to its standalone
counterpart, quorvia, which it starts when needed; quorvia plays what it
receives and records it.")

include (CPack)

add_custom_target (deb
    COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "Making the Debian package"
    VERBATIM)
add_dependencies (deb QuorviaRelay_VST3 quorvia)
if (TARGET QuorviaRelay_LV2)
    add_dependencies (deb QuorviaRelay_LV2)
endif()
