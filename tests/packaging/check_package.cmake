cmake_minimum_required(VERSION 3.25)

# Makes the Debian package of BUILD_DIR with cpack under WORK_DIR and checks it as a user and
# Debian would meet it: its name and version, its dependencies, stripped programs whose debugging
# information is in the -dbgsym package, the program answering --version with VERSION, valid
# desktop and AppStream files (checked offline) carrying VERSION, and no error from lintian on
# either package.
file(REMOVE_RECURSE "${WORK_DIR}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "${command} failed (${result}):\n${out}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

# Fails with MESSAGE unless CONDITION, an if() condition as text, holds.
function(expect condition message)
    cmake_language(EVAL CODE "if(NOT (${condition}))\n message(FATAL_ERROR [[${message}]])\nendif()")
endfunction()

run(dpkg --print-architecture)
string(STRIP "${output}" arch)
set(deb "${WORK_DIR}/telmora_${VERSION}_${arch}.deb")
set(ddeb "${WORK_DIR}/telmora-dbgsym_${VERSION}_${arch}.ddeb")
execute_process(COMMAND ${CPACK} -G DEB -B "${WORK_DIR}" --config "${BUILD_DIR}/CPackConfig.cmake"
                WORKING_DIRECTORY "${BUILD_DIR}" RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
expect("result EQUAL 0" "cpack -G DEB failed:\n${out}")
foreach(package "${deb}" "${ddeb}")
    expect("EXISTS \"${package}\"" "${package} was not made:\n${out}")
endforeach()

run(dpkg-deb --field "${deb}" Package Version Depends)
expect("output MATCHES \"Package: telmora\nVersion: ${VERSION}\n\"" "wrong name or version:\n${output}")
foreach(needed "libc6 " "libqt6widgets6 " "libqt6core6 " "libssl3 " "qt6-qpa-plugins")
    string(FIND "${output}" "${needed}" at)
    expect("at GREATER -1" "Depends lacks ${needed}:\n${output}")
endforeach()

set(root "${WORK_DIR}/root")
run(dpkg-deb --extract "${deb}" "${root}")
file(READ_SYMLINK "${root}/usr/bin/telmora" link)
expect("link STREQUAL \"../libexec/telmora/telmora\"" "usr/bin/telmora points to ${link}")
foreach(file usr/share/applications/example.ostrel.Telmora.desktop
             usr/share/metainfo/example.ostrel.Telmora.metainfo.xml
             usr/share/icons/hicolor/48x48/apps/telmora.png
             usr/share/icons/hicolor/scalable/apps/telmora.svg
             usr/share/doc/telmora/copyright usr/share/doc/telmora/changelog.gz
             usr/share/man/man1/telmora.1.gz)
    expect("EXISTS \"${root}/${file}\"" "the package lacks ${file}")
endforeach()

# Each program is stripped and names its debugging information, which the -dbgsym package holds.
run(dpkg-deb --contents "${ddeb}")
set(debug_files "${output}")
foreach(program telmora cmd.exe libtelmora_tls.so)
    run(readelf --sections --notes "${root}/usr/libexec/telmora/${program}")
    expect("NOT output MATCHES \"\\\\.debug_info\"" "${program} carries debugging information")
    expect("output MATCHES \"\\\\.gnu_debuglink\"" "${program} names no debugging information")
    string(REGEX MATCH "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)" id "${output}")
    expect("id" "${program} has no build id")
    string(FIND "${debug_files}" "usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug"
           at)
    expect("at GREATER -1" "the -dbgsym package lacks ${program}'s debugging information")
endforeach()

run("${root}/usr/libexec/telmora/telmora" --version)
expect("output STREQUAL \"Telmora ${VERSION}\n\"" "--version says: ${output}")

set(metainfo "${root}/usr/share/metainfo/example.ostrel.Telmora.metainfo.xml")
file(READ "${metainfo}" text)
string(FIND "${text}" "<release version=\"${VERSION}\"" at)
expect("at GREATER -1" "the AppStream file's release is not ${VERSION}")
run(appstreamcli validate --no-net "${metainfo}")
run(desktop-file-validate "${root}/usr/share/applications/example.ostrel.Telmora.desktop")

foreach(package "${deb}" "${ddeb}")
    run(lintian --fail-on error --tag-display-limit 0 "${package}")
    message(STATUS "lintian ${package}:\n${output}")
endforeach()
