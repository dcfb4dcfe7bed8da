# The local proxy gateway: an HTTP server on the loopback (or every) address that forwards the
# OpenAI-compatible routes under /v1 to the service's gateway with the default plan's key.
#
#   server      Boost.Asio + Boost.Beast (header-only), one thread per connection
#   upstream    Linux: Beast over TCP, TLS through OpenSSL; Windows: WinHTTP
find_package(Boost 1.74 QUIET)
if(NOT TARGET Boost::headers)
  # Cross builds see only the header folder (scripts/build-windows.sh links it into the deps prefix).
  find_path(VORNIC_BOOST_INCLUDE boost/asio.hpp)
  if(NOT VORNIC_BOOST_INCLUDE)
    message(FATAL_ERROR "Boost headers not found (Debian libboost-dev; scripts/install-deps.sh)")
  endif()
  add_library(Boost::headers INTERFACE IMPORTED)
  set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VORNIC_BOOST_INCLUDE})
endif()
file(GLOB GATEWAY_SOURCES CONFIGURE_DEPENDS src/gateway/*.cpp)
if(WIN32)
  list(FILTER GATEWAY_SOURCES EXCLUDE REGEX "_posix\\.cpp$")
else()
  list(FILTER GATEWAY_SOURCES EXCLUDE REGEX "_win\\.cpp$")
endif()
add_library(vornic_gateway STATIC ${GATEWAY_SOURCES})
target_link_libraries(vornic_gateway PUBLIC vornic_core Boost::headers)
target_compile_definitions(vornic_gateway PUBLIC BOOST_ASIO_NO_DEPRECATED BOOST_BEAST_USE_STD_STRING_VIEW)
if(WIN32)
  target_compile_definitions(vornic_gateway PUBLIC _WIN32_WINNT=0x0A00)
  target_link_libraries(vornic_gateway PUBLIC winhttp ws2_32 mswsock iphlpapi)
else()
  find_package(OpenSSL REQUIRED)
  target_link_libraries(vornic_gateway PUBLIC OpenSSL::SSL OpenSSL::Crypto)
endif()
