# Linux: `vornic-ai` is a small program over the native core for the command line, and the
# window program (GTK + WebKitGTK, built from the `vornic-ai` target) is `vornic-ai-desktop`,
# which `vornic-ai` starts in its own place when a window is wanted. The command-line mode so
# never loads the window's ~170 libraries. (Windows keeps one executable.)
if(WIN32 OR NOT VORNIC_GTK_FOUND)
  return()
endif()
set_target_properties(vornic-ai PROPERTIES OUTPUT_NAME vornic-ai-desktop)
add_executable(vornic-ai-cli src/cli_main.cpp)
target_link_libraries(vornic-ai-cli PRIVATE vornic_app_common)
set_target_properties(vornic-ai-cli PROPERTIES OUTPUT_NAME vornic-ai)
# Building either gives a working `vornic-ai` in the build folder.
add_dependencies(vornic-ai-cli vornic-ai)
