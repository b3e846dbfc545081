# What `cmake --install` puts where, and the Debian package CPack makes of it (scripts/package),
# or on Windows the zip and the installer (scripts/windows).
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
    return()
endif()
include(GNUInstallDirs)

install(TARGETS qm4750-cli qm4750-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(qm_man_pages qm4750-cli qm4750-sim)
if(QM_BUILD_GUI)
    install(TARGETS qm4750 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND qm_man_pages qm4750)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/qm4750.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/qm4750.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    foreach(size 16 32 48 64 128 256)
        install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/qm4750-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME qm4750.png)
    endforeach()
endif()

# Manual pages carry the project's version and are installed compressed, as man expects them.
foreach(page ${qm_man_pages})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
    file(ARCHIVE_CREATE OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz PATHS ${CMAKE_BINARY_DIR}/man/${page}.1
         FORMAT raw COMPRESSION GZip MTIME 0)
    install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qm4750)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QM4750 developers <qm4750@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control and evaluation program of the QM4750 thermoelectric instrument")
set(CPACK_PACKAGE_DESCRIPTION
    "Live telemetry, an unattended measurement sequencer, evaluation of Alpha, Sigma, Kappa
and Z with polynomial fits and charts, a binary measurement file and a results export.
It runs against the instrument or its built-in simulator: qm4750 (the window),
qm4750-cli (without a window) and qm4750-sim (the simulator served over TCP or a
pseudo-terminal).")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends come from the libraries the programs link (dpkg-shlibdeps), plus the type the printed
# and PDF reports are set in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)
include(CPack)
