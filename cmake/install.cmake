# The installation folder: bin/ with both programs, the data, content, modules and manual folders the program
# looks for, and a desktop entry that starts the installed program. The programs find the folder from their
# own path, so the folder may be moved as a whole.

install(TARGETS Korvanda OstrelUpdater RUNTIME DESTINATION bin)
# The version of the updater that ships with the program; the program copies both into the per-user folder
# when the user's copies are older. The build folder is laid out the same way, so the built programs update too.
install(FILES ${PROJECT_SOURCE_DIR}/resources/updater/version.xml DESTINATION data/updater)
configure_file(${PROJECT_SOURCE_DIR}/resources/updater/version.xml ${CMAKE_BINARY_DIR}/data/updater/version.xml
               COPYONLY)
# The user manual that Help opens, in the installation and beside the built programs.
file(GLOB manual_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/manual/*)
install(FILES ${manual_pages} DESTINATION manual)
foreach(page IN LISTS manual_pages)
  get_filename_component(name ${page} NAME)
  configure_file(${page} ${CMAKE_BINARY_DIR}/manual/${name} COPYONLY)
endforeach()
foreach(folder IN ITEMS content/samples modules/VST)
  install(DIRECTORY DESTINATION ${folder})
endforeach()
install(DIRECTORY DESTINATION share/applications)
# The entry names the installed program, so it is written with the prefix of the installation itself.
install(CODE "
  set(KORVANDA_BIN \"\${CMAKE_INSTALL_PREFIX}/bin\")
  file(READ \"${PROJECT_SOURCE_DIR}/resources/korvanda.desktop.in\" entry)
  string(CONFIGURE \"\${entry}\" entry @ONLY)
  file(WRITE \"\${CMAKE_INSTALL_PREFIX}/share/applications/korvanda.desktop\" \"\${entry}\")
  message(STATUS \"Installing: \${CMAKE_INSTALL_PREFIX}/share/applications/korvanda.desktop\")
")
