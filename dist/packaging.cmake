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
# The command line's manual page and bash completion, once they are there; the glob is checked
# again at every build, so a build tree configured before they came picks them up.
file(GLOB cli_manual CONFIGURE_DEPENDS ${dist}/corvana-cli.1)
file(GLOB cli_completion CONFIGURE_DEPENDS ${dist}/corvana-cli.bash)
if(cli_manual)
    install(FILES ${cli_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(cli_completion)
    install(FILES ${cli_completion}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME corvana-cli)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvana)
set(CPACK_PACKAGE_VENDOR "Corvana Software")
set(CPACK_PACKAGE_CONTACT
    "Corvana maintainers <maintainers@users.noreply.c-seed-dc3e02ef.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mail statistics from a mail server's log")
set(CPACK_PACKAGE_DESCRIPTION
    "Corvana reads the log of a KORU mail server, counts the messages that each local mailbox \
received and each sender sent, per calendar month and per address, and shows Top-100 lists, \
a twelve-month chart and editable tables. corvana-cli does the same in scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
# The Qt libraries come from the programs' own links; the SQLite driver and the platform plugins
# are loaded at run time, so no link shows them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins")
include(CPack)
