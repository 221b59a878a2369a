# Installs Corvana as a desktop program (cmake --install) and packs it as a .deb (cpack).
# Nothing of the statistics is installed: each user's Corvana.mdb is made in the user's data
# folder on first need, never beside the installed programs.
include(GNUInstallDirs)

set(CORVANA_APP_ID example.corvana.Corvana)
set(dist ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS corvana corvana-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Help > View Read Me File looks for it here, relative to the programs (ground/ReadMeFile.h).
install(FILES ${PROJECT_SOURCE_DIR}/readme.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/corvana)
install(FILES ${dist}/corvana.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${CORVANA_APP_ID}.desktop)
install(FILES ${dist}/corvana.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${CORVANA_APP_ID}.svg)
install(FILES ${dist}/${CORVANA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The manual pages and the package's changelog go compressed, as Debian keeps them (gzip -n: no
# name or time inside, so a rebuild gives the same bytes).
set(packed ${CMAKE_BINARY_DIR}/dist)
set(packed_files "")
foreach(source corvana.1 corvana-cli.1 changelog)
    add_custom_command(
        OUTPUT ${packed}/${source}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${packed}
        COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${dist}/${source} ${packed}/${source}.gz
        DEPENDS ${dist}/${source}
        VERBATIM)
    list(APPEND packed_files ${packed}/${source}.gz)
endforeach()
add_custom_target(packed_docs ALL DEPENDS ${packed_files})
install(FILES ${packed}/corvana.1.gz ${packed}/corvana-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${dist}/copyright ${packed}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvana)
install(FILES ${dist}/corvana-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME corvana-cli)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvana)
set(CPACK_PACKAGE_VENDOR "Corvana Software")
set(CPACK_PACKAGE_CONTACT
    "Corvana maintainers <maintainers@users.noreply.c-seed-dc3e02ef.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mail statistics from a mail server's log")
# The package's long description, in lines short enough for package tools.
set(CPACK_PACKAGE_DESCRIPTION
    "Corvana reads the log of a KORU mail server, counts the messages that each\n\
local mailbox received and each sender sent, per calendar month and per\n\
address, and shows Top-100 lists, a twelve-month chart and editable tables.\n\
corvana-cli does the same in scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
# The Qt libraries come from the programs' own links; the SQLite driver and the platform plugins
# are loaded at run time, so no link shows them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins")
# Help > View Read Me File starts the desktop's viewer through xdg-open (without it the program
# shows the file itself); the completion needs bash-completion to be loaded.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, bash-completion")
include(CPack)
