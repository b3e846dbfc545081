# The Windows programs in one folder, as Windows programs are installed: qm4750-cli.exe,
# qm4750-sim.exe, qm4750-bridge.exe, the README, and the stand-in instrument libraries made from the simulator in a
# folder of their own (never beside the programs, where they would be taken for the instrument's).
# CPack makes the zip and the NSIS installer of it (scripts/windows).
install(TARGETS qm4750-cli qm4750-sim qm4750-bridge RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
foreach(convention stdcall cdecl)
    install(FILES $<TARGET_FILE:pklink_${convention}> DESTINATION stand-in-library/${convention})
endforeach()

set(CPACK_PACKAGE_NAME qm4750)
set(CPACK_PACKAGE_VENDOR "QM4750 developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control and evaluation program of the QM4750 thermoelectric instrument")
set(CPACK_PACKAGE_FILE_NAME qm4750-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_INSTALL_DIRECTORY QM4750)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_NSIS_DISPLAY_NAME "QM4750 Application ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "QM4750 Application")
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The installer's first page says what is installed (CPack would show its own licence otherwise).
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_LIST_DIR}/windows-notice.txt)
include(CPack)
