# Install layout on Linux (used by `make package` through `cmake --install`):
#   bin/vornic-ai                        the command line; starts the window program
#   lib/vornic-ai/vornic-ai-desktop      the window program
#   share/applications/vornic-ai.desktop, share/icons/hicolor/<size>/apps/vornic-ai.png
#   share/man/man1/vornic-ai.1
if(WIN32 OR NOT VORNIC_GTK_FOUND)
  return()
endif()
include(GNUInstallDirs)
install(TARGETS vornic-ai-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
install(TARGETS vornic-ai RUNTIME DESTINATION lib/vornic-ai COMPONENT app)  # found by bin/vornic-ai as ../lib/vornic-ai
install(FILES packaging/linux/vornic-ai.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
install(FILES packaging/linux/vornic-ai.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT app)
foreach(icon 32x32:32x32 128x128:128x128 256x256:128x128@2x 512x512:icon)
  string(REPLACE ":" ";" parts ${icon})
  list(GET parts 0 size)
  list(GET parts 1 file)
  install(FILES assets/icons/${file}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME vornic-ai.png COMPONENT app)
endforeach()
