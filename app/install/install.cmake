# Installed as desktop programs are: `cmake --install BUILD --prefix PREFIX` puts
#   PREFIX/lib/korva-qzs/        korva-qzs, its libraries (run path $ORIGIN; the engine loads its
#                                windows, libkpengn30ui.so, its questions to the host's Qt,
#                                libkpengn30qt.so, and the printers' libqzscups.so from beside
#                                itself) and the settings
#                                pages HTMLFiles/ beside the program file, where it reads them
#   PREFIX/share/korva-qzs/      the report layouts QzSReport/, copied into each user's start
#                                directory by the program at its start
#   PREFIX/bin/korva-qzs         the launcher (on PATH), which starts the program in
#                                $XDG_DATA_HOME/korva-qzs
#   PREFIX/share/applications/   the menu entry, PREFIX/share/icons/ its icon
# Included by the top folder once every target exists.
include(GNUInstallDirs)
set(qzs_program_dir ${CMAKE_INSTALL_LIBDIR}/korva-qzs)
set(qzs_share_dir ${CMAKE_INSTALL_DATADIR}/korva-qzs)

set(qzs_installed_libraries kpcif30 kpengn30 kpengn30ui kpengn30qt kpctrl30 qzsgdi qzscups)
foreach(library IN LISTS qzs_installed_libraries)
  if(NOT TARGET ${library})
    message(FATAL_ERROR "korva-qzs is installed with ${library}, which this build does not make")
  endif()
endforeach()
# Everything the program loads lies in its own folder.
set_target_properties(korva-qzs ${qzs_installed_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS korva-qzs RUNTIME DESTINATION ${qzs_program_dir})
install(TARGETS ${qzs_installed_libraries} LIBRARY DESTINATION ${qzs_program_dir})
install(DIRECTORY $<TARGET_FILE_DIR:korva-qzs>/HTMLFiles DESTINATION ${qzs_program_dir}
        PATTERN ".*" EXCLUDE)
install(DIRECTORY $<TARGET_FILE_DIR:korva-qzs>/QzSReport DESTINATION ${qzs_share_dir}
        PATTERN ".*" EXCLUDE)

# The launcher finds the program and the layouts from where it lies itself, so the prefix may be
# chosen at install time.
file(RELATIVE_PATH QZS_REL_PROGRAM /${CMAKE_INSTALL_BINDIR} /${qzs_program_dir}/korva-qzs)
file(RELATIVE_PATH QZS_REL_LAYOUTS /${CMAKE_INSTALL_BINDIR} /${qzs_share_dir}/QzSReport)
# In the build tree it bears a name of its own, so that nothing looking for the program by name
# there finds the launcher; it is installed as korva-qzs.
configure_file(${CMAKE_CURRENT_LIST_DIR}/korva-qzs.sh.in
               ${PROJECT_BINARY_DIR}/install/korva-qzs-launcher.sh @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/install/korva-qzs-launcher.sh
        DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME korva-qzs)
install(FILES ${PROJECT_SOURCE_DIR}/resources/korva-qzs.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
# The menu entry names the launcher by its full path, known only once the prefix is.
install(CODE "
  set(QZS_LAUNCHER \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/korva-qzs\")
  file(READ \"${CMAKE_CURRENT_LIST_DIR}/korva-qzs.desktop.in\" entry)
  string(CONFIGURE \"\${entry}\" entry @ONLY)
  set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/korva-qzs.desktop\")
  message(STATUS \"Installing: \${file}\")
  file(WRITE \"\${file}\" \"\${entry}\")
")
