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

# Compressed as Debian wants it: best compression, no name or time stamp in the gzip header, so
# that the same page always gives the same bytes.
function(qm_gzip source target)
    find_program(QM_GZIP gzip REQUIRED)
    execute_process(COMMAND ${QM_GZIP} -9nc ${source} OUTPUT_FILE ${target} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Manual pages carry the project's version and are installed compressed, as man expects them.
foreach(page ${qm_man_pages})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
    qm_gzip(${CMAKE_BINARY_DIR}/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
    install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# What Debian asks of every package: the copyright and the changelog; and the AppStream metainfo
# that software centres show.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
qm_gzip(${CMAKE_BINARY_DIR}/doc/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qm4750)
if(QM_BUILD_GUI)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/org.example.qm4750.metainfo.xml
                   ${CMAKE_BINARY_DIR}/org.example.qm4750.metainfo.xml @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/org.example.qm4750.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qm4750)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QM4750 developers <qm4750@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control and evaluation program of the QM4750 thermoelectric instrument")
# Lines of the long description stay within 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Live telemetry, an unattended measurement sequencer, evaluation of Alpha,
Sigma, Kappa and Z with polynomial fits and charts, a binary measurement file
and a results export. It runs against the instrument or its built-in
simulator: qm4750 (the window), qm4750-cli (without a window) and qm4750-sim
(the simulator served over TCP or a pseudo-terminal).")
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
