// The sandbox cloud (tools/sandbox-cloud) started as a child process on free ports, for tests that
// need the service's gateway. Unavailable (tests skip) where Node or the sandbox's packages are
// missing, and on Windows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

struct HttpAnswer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Body pieces with the milliseconds since the request was sent at which each arrived.
  std::vector<std::pair<double, std::string>> pieces;
  std::string error;  // connection failure
  std::string header(const std::string& name) const;
};

// A plain HTTP/1.1 request to host:port (one connection, closed afterwards).
HttpAnswer http_request(const std::string& host, unsigned short port, const std::string& method,
                        const std::string& target,
                        const std::vector<std::pair<std::string, std::string>>& headers = {},
                        const std::string& body = "");

class SandboxProcess {
 public:
  SandboxProcess();
  ~SandboxProcess();
  SandboxProcess(const SandboxProcess&) = delete;
  SandboxProcess& operator=(const SandboxProcess&) = delete;

  bool available() const { return pid_ > 0; }
  const std::string& why_unavailable() const { return why_; }
  unsigned short api_port() const { return api_port_; }
  unsigned short gateway_port() const { return gateway_port_; }
  std::string gateway_url() const;  // "http://127.0.0.1:<port>/v1"
  int pid() const { return pid_; }  // the Node process (benchmarks read its CPU time)

  // The gateway requests the sandbox recorded (oldest first).
  std::vector<nlohmann::json> requests();
  void clear_requests();
  void scenario(const std::string& name, const nlohmann::json& params);
  void reset();

 private:
  nlohmann::json control(const std::string& method, const std::string& path, const nlohmann::json& body);

  int pid_ = -1;
  std::string why_;
  unsigned short api_port_ = 0;
  unsigned short gateway_port_ = 0;
};

// A port that was free a moment ago.
unsigned short free_port();

}  // namespace testing_support
