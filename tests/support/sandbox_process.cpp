/*
 * Starts the sandbox cloud as a Node child process, learns its ports from its startup text and
 * steers it over HTTP. The constructor either ends with a running child and both ports known, or
 * leaves pid_ at -1 and a reason in why_, so callers check available() before anything else. The
 * control calls all go through control(), which uses the same blocking http_request() that tests
 * can call directly. That function also records when each piece of a body arrived, which lets a
 * test tell a streamed answer from one sent whole.
 */
#include "support/sandbox_process.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#ifndef _WIN32
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testing_support {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// Names match without regard to case; the first match wins, and an absent header reads the same as
// an empty one.
std::string HttpAnswer::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (boost::beast::iequals(key, name)) return value;
  }
  return "";
}

HttpAnswer http_request(const std::string& host, unsigned short port, const std::string& method,
                        const std::string& target,
                        const std::vector<std::pair<std::string, std::string>>& headers,
                        const std::string& body) {
  HttpAnswer answer;
  asio::io_context ioc;
  boost::system::error_code ec;
  tcp::socket socket(ioc);
  socket.connect(tcp::endpoint(asio::ip::make_address(host), port), ec);
  if (ec) {
    answer.error = ec.message();
    return answer;
  }
  http::request<http::string_body> request;
  request.method_string(method);
  request.target(target);
  request.version(11);
  request.set(http::field::host, host + ":" + std::to_string(port));
  // insert adds a field instead of replacing one, so a repeated name is sent repeatedly.
  for (const auto& [name, value] : headers) request.insert(name, value);
  request.body() = body;
  // Derives the body length header from the body, so it has to follow the assignment above.
  request.prepare_payload();
  request.keep_alive(false);
  const auto started = std::chrono::steady_clock::now();
  http::write(socket, request, ec);
  if (ec) {
    answer.error = ec.message();
    return answer;
  }
  boost::beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  // Lifts Beast's default cap on the size of a response body.
  parser.body_limit((std::numeric_limits<std::uint64_t>::max)());
  http::read_header(socket, buffer, parser, ec);
  if (ec) {
    answer.error = ec.message();
    return answer;
  }
  answer.status = static_cast<int>(parser.get().result_int());
  for (const auto& field : parser.get())
    answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  std::array<char, 8192> chunk;
  while (!parser.is_done()) {
    parser.get().body().data = chunk.data();
    parser.get().body().size = chunk.size();
    http::read_some(socket, buffer, parser, ec);
    // need_buffer only says that the chunk is full; the next round offers the whole chunk again.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) {
      answer.error = ec.message();
      // Keeps the status, headers and pieces gathered so far, so a broken stream shows both an
      // error and a partial body.
      break;
    }
    // After the read, size holds the space left over: 8000 of 8192 unused means 192 bytes arrived.
    // Zero can occur when only framing was parsed.
    const std::size_t got = chunk.size() - parser.get().body().size;
    if (got == 0) continue;
    const double at = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    answer.pieces.emplace_back(at, std::string(chunk.data(), got));
    answer.body.append(chunk.data(), got);
  }
  return answer;
}

// Port 0 lets the system choose. The acceptor closes on return, so another process can take the
// port before the caller binds it.
unsigned short free_port() {
  asio::io_context ioc;
  tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

#ifdef _WIN32
SandboxProcess::SandboxProcess() : why_("the sandbox cloud runs on Linux only in this suite") {}
SandboxProcess::~SandboxProcess() = default;
#else
SandboxProcess::SandboxProcess() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(VORNIC_TEST_DATA_DIR) / ".." / ".." / "tools" / "sandbox-cloud";
  if (!fs::exists(dir / "node_modules" / "tsx")) {
    why_ = "sandbox cloud packages missing (npm ci in tools/sandbox-cloud)";
    return;
  }
  int out[2];
  if (::pipe(out) != 0) {
    why_ = "pipe failed";
    return;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    // Exiting closes the child's end of the pipe, so the parent's read loop sees the end of output
    // instead of waiting out its 30 seconds.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execlp("node", "node", "--import", "tsx", "src/main.ts", "--port", "0", "--gateway-port", "0",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    why_ = "fork failed";
    return;
  }
  pid_ = pid;
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Searches the accumulated text, so a marker split across two reads is still found. The loop
  // also ends when the output closes or the time is up; the port check below then decides whether
  // the start succeeded.
  while (text.find("sandbox-cloud ready") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);  // the sandbox logs nothing more to standard output unless verbose
  std::smatch m;
  if (std::regex_search(text, m, std::regex(R"(cloud API: http://127\.0\.0\.1:(\d+))")))
    api_port_ = static_cast<unsigned short>(std::stoi(m[1]));
  if (std::regex_search(text, m, std::regex(R"(gateway: +http://127\.0\.0\.1:(\d+))")))
    gateway_port_ = static_cast<unsigned short>(std::stoi(m[1]));
  if (api_port_ == 0 || gateway_port_ == 0) {
    why_ = "sandbox cloud did not start: " + text;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // available() and the destructor both go by pid_, so a child already killed and reaped must
    // not stay recorded here.
    pid_ = -1;
  }
}

SandboxProcess::~SandboxProcess() {
  // Without this guard, kill(-1) would signal every process the user is allowed to signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}
#endif

std::string SandboxProcess::gateway_url() const {
  // The port is 0 while the sandbox is unavailable, so the address is of use only after
  // available() holds.
  return "http://127.0.0.1:" + std::to_string(gateway_port_) + "/v1";
}

nlohmann::json SandboxProcess::control(const std::string& method, const std::string& path,
                                       const nlohmann::json& body) {
  HttpAnswer answer = http_request("127.0.0.1", api_port_, method, path,
                                   {{"Content-Type", "application/json"}}, body.is_null() ? "" : body.dump());
  // Parses without exceptions: a failed connection leaves an empty body, which comes back as null
  // just like an answer that isn't JSON. The HTTP status is not looked at.
  nlohmann::json parsed = nlohmann::json::parse(answer.body, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json() : parsed;
}

std::vector<nlohmann::json> SandboxProcess::requests() {
  const nlohmann::json answer = control("GET", "/__sandbox/requests", nullptr);
  std::vector<nlohmann::json> out;
  // Tests each key first because a const JSON object must not be indexed with a missing one. A
  // failed call therefore yields an empty list, the same as no recorded requests.
  if (answer.contains("data") && answer["data"].contains("requests"))
    for (const auto& item : answer["data"]["requests"]) out.push_back(item);
  return out;
}

void SandboxProcess::clear_requests() { control("DELETE", "/__sandbox/requests", nullptr); }

void SandboxProcess::scenario(const std::string& name, const nlohmann::json& params) {
  control("POST", "/__sandbox/scenario", {{"name", name}, {"params", params}});
}

void SandboxProcess::reset() { control("POST", "/__sandbox/reset", nlohmann::json::object()); }

}  // namespace testing_support
