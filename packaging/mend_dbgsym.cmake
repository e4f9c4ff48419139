# Run by cpack after it made the packages (CPACK_POST_BUILD_SCRIPTS): mends the debug symbols'
# package as CMake 3.25 leaves it. Its md5sums name the files by their paths in cpack's staging
# folder instead of in the package, and it has no copyright or changelog of its own; like
# Debian's own -dbgsym packages, its doc folder becomes a link to the program's.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "-dbgsym_.*\\.ddeb$")
        continue()
    endif()
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)

    # "SUM  /staging/.../usr/lib/debug/x.debug" -> "SUM  usr/lib/debug/x.debug"
    file(STRINGS "${tree}/DEBIAN/md5sums" lines)
    set(mended "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^([0-9a-f]+)  .*/(usr/lib/debug/.*)$" "\\1  \\2" line "${line}")
        string(APPEND mended "${line}\n")
    endforeach()
    file(WRITE "${tree}/DEBIAN/md5sums" "${mended}")

    file(MAKE_DIRECTORY "${tree}/usr/share/doc")
    file(CREATE_LINK telmora "${tree}/usr/share/doc/telmora-dbgsym" SYMBOLIC)
    execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${package}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()
