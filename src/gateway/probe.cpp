// Latency to the upstream: the time one TCP connection takes to open (after name resolution).
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "gateway/upstream.h"

namespace gateway {

// The caller's thread drives a private io_context, so this blocks until a connection opens, every
// address has failed or the limit passes.
vornic::Result<double> measure_connect_ms(const UpstreamTarget& target, std::chrono::seconds limit) {
  namespace asio = boost::asio;
  using tcp = asio::ip::tcp;
  asio::io_context ioc;
  boost::system::error_code ec;
  tcp::resolver resolver(ioc);
  const auto endpoints = resolver.resolve(target.host, std::to_string(target.port), ec);
  if (ec) return vornic::fail(ec.message());
  tcp::socket socket(ioc);
  // The limit covers the connecting alone: the timer is created after name resolution has
  // returned, and the clock starts beside it.
  asio::steady_timer timer(ioc, limit);
  boost::system::error_code outcome = asio::error::timed_out;
  const auto started = std::chrono::steady_clock::now();
  auto finished = started;
  asio::async_connect(socket, endpoints, [&](const boost::system::error_code& error, const tcp::endpoint&) {
    finished = std::chrono::steady_clock::now();
    outcome = error;
    // Without the cancel, ioc.run() would go on until the limit even after a quick connect; the
    // cancelled wait then arrives with an error and leaves the socket open.
    timer.cancel();
  });
  timer.async_wait([&](const boost::system::error_code& error) {
    if (!error) socket.close();
  });
  ioc.run();
  if (outcome) return vornic::fail(outcome == asio::error::operation_aborted
                                       ? std::string("连接超时")
                                       : outcome.message());
  return std::chrono::duration<double, std::milli>(finished - started).count();
}

}  // namespace gateway
