# SPDX-License-Identifier: MIT
# The Debian package: `cpack -G DEB` in the build folder gives
# strux_<version>_<arch>.deb with the tool, its manual page and
# /usr/share/doc/strux (README, compatibility notes, examples, copyright,
# changelog), laid out as lintian expects. It packs what `cmake --install`
# puts in place, then deb_layout.cmake turns that into Debian's layout.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME strux)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(STRUX_PACKAGE_MAINTAINER "STRUX maintainers <maintainers@strux.example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${STRUX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_CONTACT ${STRUX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package depends on the shared libraries the binary needs (none when it
# is linked statically), as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "make empty dBASE III tables from table definition files")
# The extended description, below the summary line; CPack indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "strux reads a definition file that lists one field a line (name, type,
length, decimals, separated by #) and creates the empty dBASE III table it
describes (a .DBF file, and a .DBT memo file when a field is a memo).
Character, numeric, date, logical and memo fields are supported.

The tables open in other DBF readers and clients; the notes on which, and
how, are in /usr/share/doc/strux/compatibility.md.gz.")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_layout.cmake)
# CPack hands only CPACK_ variables to deb_layout.cmake.
set(CPACK_STRUX_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
