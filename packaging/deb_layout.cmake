# SPDX-License-Identifier: MIT
# Run by CPack on the files `cmake --install` placed in its staging folder,
# before the package is made: compresses the manual page and the notes
# (gzip -9n, as lintian expects), and adds the README (its links made to
# resolve there), the examples, the copyright file and the changelog to
# /usr/share/doc/strux, and the package's lintian overrides.
set(source ${CPACK_STRUX_SOURCE_DIR})
file(GLOB_RECURSE placed LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/strux.1")
list(LENGTH placed count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one share/man/man1/strux.1 below "
                      "${CPACK_TEMPORARY_INSTALL_DIRECTORY}, found: ${placed}")
endif()
get_filename_component(man ${placed} DIRECTORY)
get_filename_component(share ${man}/../.. ABSOLUTE)
set(doc ${share}/doc/strux)

function(strux_gzip file)
  execute_process(COMMAND gzip -9n ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${file} failed: ${failed}")
  endif()
endfunction()

file(COPY ${source}/packaging/copyright DESTINATION ${doc}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(overrides ${share}/lintian/overrides)
file(MAKE_DIRECTORY ${overrides})
file(CHMOD ${share}/lintian ${overrides} PERMISSIONS OWNER_READ OWNER_WRITE
     OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY_FILE ${source}/packaging/lintian-overrides ${overrides}/strux)
file(CHMOD ${overrides}/strux
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The README's links to files of the source tree, made to resolve from
# /usr/share/doc/strux: a file the package ships is linked where it lies
# there, and a link to a file it does not ship becomes its text alone.
set(shipped_as_docs/compatibility.md compatibility.md.gz)
set(shipped_as_LICENSE copyright)
file(READ ${source}/README.md readme)
string(REGEX MATCHALL "\\]\\([^)#:][^):]*\\)" links "${readme}")
# The targets alone: a list's elements may hold no bracket.
string(REGEX REPLACE "\\]\\(([^)]*)\\)" "\\1" targets "${links}")
list(REMOVE_DUPLICATES targets)
foreach(target IN LISTS targets)
  string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" pattern "${target}")
  if(DEFINED shipped_as_${target})
    string(REGEX REPLACE "\\]\\(${pattern}\\)" "](${shipped_as_${target}})"
           readme "${readme}")
  else()
    string(REGEX REPLACE "\\[([^]]*)\\]\\(${pattern}\\)" "\\1" readme "${readme}")
  endif()
endforeach()
file(WRITE ${doc}/README.md "${readme}")
file(CHMOD ${doc}/README.md PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY ${source}/packaging/changelog DESTINATION ${doc}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB examples ${source}/examples/*.ddf)
file(COPY ${examples} DESTINATION ${doc}/examples
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
strux_gzip(${man}/strux.1)
strux_gzip(${doc}/README.md)
strux_gzip(${doc}/compatibility.md)
strux_gzip(${doc}/changelog)
