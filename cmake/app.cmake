# The executable. The desktop shell (src/app) is added where its toolkit is present;
# otherwise the executable offers the command-line mode only.
file(GLOB APP_COMMON_SOURCES CONFIGURE_DEPENDS src/app/*.cpp)
add_executable(vornic-ai src/main.cpp ${APP_COMMON_SOURCES})
target_link_libraries(vornic-ai PRIVATE vornic_core)
