# SPDX-License-Identifier: MIT
# The Windows download: `cpack -G ZIP` in the Windows build folder gives
# strux-<version>-win64.zip, one folder of that name holding
#   strux.exe        stripped, linked statically (no DLL beside it)
#   README.txt       README.md
#   LICENSE.txt      LICENSE
#   MANUAL.txt       the manual page as plain text
#   make_table.bat   the README's batch file
#   examples\*.ddf   the examples
# every text with CR LF line ends, as Windows text files have. The texts are
# made in the build folder's zip/ by windows_text.cmake when their source
# changes; `cmake --install` puts them and strux.exe in the folder's layout.
set(STRUX_ZIP_TEXTS ${CMAKE_BINARY_DIR}/zip)
set(STRUX_WINDOWS_TEXT ${CMAKE_CURRENT_LIST_DIR}/windows_text.cmake)
find_program(STRUX_GROFF groff)

set(texts)
# A text of the zip, from `source` as `form` makes it (windows_text.cmake).
function(strux_zip_text name source form)
  set(made ${STRUX_ZIP_TEXTS}/${name})
  add_custom_command(
    OUTPUT ${made}
    COMMAND ${CMAKE_COMMAND} -DFORM=${form} -DIN=${source} -DOUT=${made}
            -DGROFF=${STRUX_GROFF} -P ${STRUX_WINDOWS_TEXT}
    DEPENDS ${source} ${STRUX_WINDOWS_TEXT}
    COMMENT "Making ${name} for the Windows download" VERBATIM)
  set(texts ${texts} ${made} PARENT_SCOPE)
endfunction()

strux_zip_text(README.txt ${PROJECT_SOURCE_DIR}/README.md text)
strux_zip_text(LICENSE.txt ${PROJECT_SOURCE_DIR}/LICENSE text)
strux_zip_text(make_table.bat ${PROJECT_SOURCE_DIR}/README.md batch)
if(STRUX_GROFF)
  strux_zip_text(MANUAL.txt ${PROJECT_SOURCE_DIR}/docs/strux.1 manual)
else()
  message(NOTICE "groff not found: the Windows download is made without MANUAL.txt (apt-get install groff-base)")
endif()
file(GLOB examples ${PROJECT_SOURCE_DIR}/examples/*.ddf)
set(example_texts)
foreach(example IN LISTS examples)
  get_filename_component(name ${example} NAME)
  strux_zip_text(examples/${name} ${example} text)
  list(APPEND example_texts ${STRUX_ZIP_TEXTS}/examples/${name})
endforeach()
add_custom_target(strux_zip_texts ALL DEPENDS ${texts})

list(REMOVE_ITEM texts ${example_texts})
install(FILES ${texts} DESTINATION .)
install(FILES ${example_texts} DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME strux)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME strux-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "make empty dBASE III tables from table definition files")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
