cmake_minimum_required(VERSION 3.25)

# Installs BUILD_DIR under WORK_DIR, once with `--prefix` and once staged with DESTDIR, and
# checks that each tree holds the program, its interpreter and TLS piece beside it, a relative bin/telmora
# link that reaches the program inside the tree, and the desktop files.
file(REMOVE_RECURSE "${WORK_DIR}")

function(check_tree root)
    set(link "${root}/bin/telmora")
    if(NOT IS_SYMLINK "${link}")
        message(FATAL_ERROR "${link} is not a link")
    endif()
    file(READ_SYMLINK "${link}" target)
    if(IS_ABSOLUTE "${target}")
        message(FATAL_ERROR "${link} points to the absolute path ${target}")
    endif()
    file(REAL_PATH "${link}" program)
    file(REAL_PATH "${root}/libexec/telmora/telmora" expected)
    if(NOT program STREQUAL expected)
        message(FATAL_ERROR "${link} reaches ${program} instead of ${expected}")
    endif()
    foreach(file libexec/telmora/telmora libexec/telmora/cmd.exe libexec/telmora/libtelmora_tls.so
                 share/applications/example.ostrel.Telmora.desktop
                 share/metainfo/example.ostrel.Telmora.metainfo.xml
                 share/icons/hicolor/48x48/apps/telmora.png)
        if(NOT EXISTS "${root}/${file}")
            message(FATAL_ERROR "${root}/${file} is missing")
        endif()
    endforeach()
endfunction()

function(install_into prefix)
    execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                    RESULT_VARIABLE result OUTPUT_QUIET)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cmake --install --prefix ${prefix} failed: ${result}")
    endif()
endfunction()

install_into("${WORK_DIR}/prefix")
check_tree("${WORK_DIR}/prefix")

set(ENV{DESTDIR} "${WORK_DIR}/stage")
install_into("/opt/telmora")
unset(ENV{DESTDIR})
check_tree("${WORK_DIR}/stage/opt/telmora")

# The manifest lists the link, so that removing the listed files uninstalls everything.
file(STRINGS "${BUILD_DIR}/install_manifest.txt" manifest)
if(NOT "/opt/telmora/bin/telmora" IN_LIST manifest)
    message(FATAL_ERROR "install_manifest.txt does not list bin/telmora")
endif()
