# Windows-only parts of the executable (included from app.cmake):
#   - a GUI program (no console window flashes up when it is started from Explorer or a
#     shortcut); the command-line mode attaches to the console of the program that started it;
#   - the version resource and the application icon, compiled with windres;
#   - without the WebView2 SDK: a compile check of the window shell against our own
#     declarations header (src/app/windows/compile_check), so a shell change that does not
#     compile fails the cross build. The object is never linked into a program.
if(NOT WIN32)
  return()
endif()
enable_language(RC)
set_target_properties(vornic-ai PROPERTIES WIN32_EXECUTABLE ON)
set(VORNIC_RC_ICON ${CMAKE_SOURCE_DIR}/assets/icons/icon.ico)
configure_file(${CMAKE_SOURCE_DIR}/src/app/windows/version.rc.in ${CMAKE_BINARY_DIR}/generated/version.rc @ONLY)
target_sources(vornic-ai PRIVATE ${CMAKE_BINARY_DIR}/generated/version.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/version.rc PROPERTIES OBJECT_DEPENDS ${VORNIC_RC_ICON})

if(VORNIC_BUILD_APP AND NOT VORNIC_WEBVIEW2_INCLUDE)
  file(GLOB VORNIC_SHELL_CHECK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/app/windows/*.cpp)
  add_library(vornic_shell_compile_check OBJECT ${VORNIC_SHELL_CHECK_SOURCES})
  target_include_directories(vornic_shell_compile_check PRIVATE ${CMAKE_SOURCE_DIR}/src/app/windows/compile_check)
  target_compile_definitions(vornic_shell_compile_check PRIVATE VORNIC_WEBVIEW2_COMPILE_CHECK=1 VORNIC_HAVE_DESKTOP_SHELL=1)
  target_link_libraries(vornic_shell_compile_check PRIVATE vornic_app_common)
  # building the executable (as `make windows` does) runs the check
  add_dependencies(vornic-ai vornic_shell_compile_check)
endif()
