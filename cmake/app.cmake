# The executable: the desktop app, or `vornic-ai invoke <command> '<json>'`.
#
#   vornic_app_common  shell logic shared by every OS: window handlers and commands, transport
#                      request parsing and sender checks, MIME table, embedded-asset lookup
#   vornic_app_assets  the page (ui/dist, or src/app/placeholder until the page is built) and the
#                      icons (assets/icons), zlib-compressed into C++ arrays by vornic_embed
#   vornic-ai          main + the toolkit shell: GTK 3 + WebKitGTK 4.1 + Ayatana AppIndicator on
#                      Linux (src/app/gtk), Win32 + WebView2 on Windows (src/app/windows, only
#                      where the WebView2 SDK is found: -DVORNIC_WEBVIEW2_DIR=<sdk>/build/native)
find_package(ZLIB REQUIRED)

file(GLOB APP_COMMON_SOURCES CONFIGURE_DEPENDS src/app/*.cpp)
add_library(vornic_app_common STATIC ${APP_COMMON_SOURCES})
target_link_libraries(vornic_app_common PUBLIC vornic_core vornic_gateway ZLIB::ZLIB)
if(WIN32)
  target_link_libraries(vornic_app_common PUBLIC advapi32)  # the Run key (start at login)
endif()

# Build-time generator of the embedded files (run through CMAKE_CROSSCOMPILING_EMULATOR when
# cross-compiling, e.g. wine).
add_executable(vornic_embed src/app/embed/embed_assets.cpp src/app/assets.cpp)
target_include_directories(vornic_embed PRIVATE src ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(vornic_embed PRIVATE ZLIB::ZLIB)
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR AND WIN32)
  find_program(VORNIC_WINE NAMES wine64 wine)
  if(VORNIC_WINE)
    set_target_properties(vornic_embed PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;WINEDEBUG=-all;${VORNIC_WINE}")
  endif()
endif()

set(VORNIC_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated/app)
file(GLOB_RECURSE VORNIC_PAGE_FILES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/ui/dist/* ${CMAKE_SOURCE_DIR}/src/app/placeholder/*)
file(GLOB VORNIC_ICON_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/icons/*)
add_custom_command(
  OUTPUT ${VORNIC_GENERATED_DIR}/page_assets.cpp
  COMMAND vornic_embed ${VORNIC_GENERATED_DIR}/page_assets.cpp kPageAssets --require index.html
          ${CMAKE_SOURCE_DIR}/ui/dist ${CMAKE_SOURCE_DIR}/src/app/placeholder
  DEPENDS vornic_embed ${VORNIC_PAGE_FILES}
  COMMENT "Embedding the page" VERBATIM)
add_custom_command(
  OUTPUT ${VORNIC_GENERATED_DIR}/icon_assets.cpp
  COMMAND vornic_embed ${VORNIC_GENERATED_DIR}/icon_assets.cpp kIconAssets --ext png
          ${CMAKE_SOURCE_DIR}/assets/icons
  DEPENDS vornic_embed ${VORNIC_ICON_FILES}
  COMMENT "Embedding the icons" VERBATIM)
add_library(vornic_app_assets STATIC
            ${VORNIC_GENERATED_DIR}/page_assets.cpp ${VORNIC_GENERATED_DIR}/icon_assets.cpp)
target_link_libraries(vornic_app_assets PUBLIC vornic_app_common)

add_executable(vornic-ai src/main.cpp)
target_link_libraries(vornic-ai PRIVATE vornic_app_common vornic_app_assets)

if(VORNIC_BUILD_APP AND NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VORNIC_GTK IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1)
  if(VORNIC_GTK_FOUND)
    file(GLOB APP_GTK_SOURCES CONFIGURE_DEPENDS src/app/gtk/*.cpp)
    target_sources(vornic-ai PRIVATE ${APP_GTK_SOURCES})
    target_link_libraries(vornic-ai PRIVATE PkgConfig::VORNIC_GTK)
    target_compile_definitions(vornic-ai PRIVATE VORNIC_HAVE_DESKTOP_SHELL=1)
  else()
    message(WARNING "GTK 3 / WebKitGTK 4.1 / Ayatana AppIndicator not found: command-line mode only")
  endif()
elseif(VORNIC_BUILD_APP AND WIN32)
  set(VORNIC_WEBVIEW2_DIR "" CACHE PATH "WebView2 SDK folder holding include/WebView2.h")
  find_path(VORNIC_WEBVIEW2_INCLUDE WebView2.h HINTS ${VORNIC_WEBVIEW2_DIR}/include)
  if(VORNIC_WEBVIEW2_INCLUDE)
    file(GLOB APP_WIN_SOURCES CONFIGURE_DEPENDS src/app/windows/*.cpp)
    target_sources(vornic-ai PRIVATE ${APP_WIN_SOURCES})
    target_include_directories(vornic-ai PRIVATE ${VORNIC_WEBVIEW2_INCLUDE})
    find_library(VORNIC_WEBVIEW2_LOADER NAMES WebView2LoaderStatic WebView2Loader.dll
                 HINTS ${VORNIC_WEBVIEW2_DIR}/x64)
    target_link_libraries(vornic-ai PRIVATE ${VORNIC_WEBVIEW2_LOADER} user32 gdi32 dwmapi ole32 shell32 shlwapi)
    target_compile_definitions(vornic-ai PRIVATE VORNIC_HAVE_DESKTOP_SHELL=1)
  else()
    message(STATUS "WebView2 SDK not found (VORNIC_WEBVIEW2_DIR): command-line mode only")
  endif()
endif()
include(cmake/windows.cmake)
include(cmake/cli.cmake)
include(cmake/install.cmake)
