// The upstream session on Windows: the system's HTTP stack (WinHTTP), so TLS, proxies and the
// certificate store are the system's. One WinHTTP session per caller connection; WinHTTP keeps
// its own connections alive between requests.
#include <windows.h>
#include <winhttp.h>

#include <string>
#include <vector>

#include "gateway/upstream.h"
#include "platform/os.h"

namespace gateway {
namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string last_error_text() {
  const DWORD code = GetLastError();
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), code, 0,
                                 reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n > 0 ? narrow(std::wstring(buffer, n)) : "WinHTTP error " + std::to_string(code);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

struct Handle {
  HINTERNET value = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET h) : value(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (value != nullptr) WinHttpCloseHandle(value);
  }
  explicit operator bool() const { return value != nullptr; }
};

class WinHttpSession final : public UpstreamSession {
 public:
  explicit WinHttpSession(const UpstreamTimeouts& timeouts) : timeouts_(timeouts) {}

  vornic::Result<void> exchange(const UpstreamTarget& target, const UpstreamRequest& request,
                                const OnHead& on_head, const OnData& on_data) override {
    if (!session_) {
      session_.value = WinHttpOpen(L"VornicAI-LocalGateway", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
      if (!session_) return vornic::fail("无法初始化 WinHTTP: " + last_error_text());
      const int connect_ms = static_cast<int>(timeouts_.connect.count() * 1000);
      const int idle_ms = static_cast<int>(timeouts_.idle.count() * 1000);
      WinHttpSetTimeouts(session_.value, connect_ms, connect_ms, idle_ms, idle_ms);
    }
    Handle connection(WinHttpConnect(session_.value, wide(target.host).c_str(), target.port, 0));
    if (!connection) return vornic::fail("无法连接上游网关 " + target.host_header() + ": " + last_error_text());
    Handle call(WinHttpOpenRequest(connection.value, wide(request.method).c_str(), wide(request.target).c_str(),
                                   nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   target.tls ? WINHTTP_FLAG_SECURE : 0));
    if (!call) return vornic::fail("无法创建上游请求: " + last_error_text());
    // Answers are passed on as they come: no automatic decompression, no redirects followed.
    DWORD no_redirect = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(call.value, WINHTTP_OPTION_REDIRECT_POLICY, &no_redirect, sizeof no_redirect);
    std::wstring headers;
    for (const auto& [name, value] : request.headers) headers += wide(name) + L": " + wide(value) + L"\r\n";
    const BOOL sent = WinHttpSendRequest(
        call.value, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
        headers.empty() ? 0 : static_cast<DWORD>(-1L),
        request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data()),
        static_cast<DWORD>(request.body.size()), static_cast<DWORD>(request.body.size()), 0);
    if (!sent || !WinHttpReceiveResponse(call.value, nullptr))
      return vornic::fail("上游网关没有应答: " + last_error_text());

    UpstreamHead head;
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(call.value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    head.status = static_cast<int>(status);
    DWORD raw_size = 0;
    WinHttpQueryHeaders(call.value, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                        &raw_size, WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(raw_size / sizeof(wchar_t), L'\0');
    if (raw_size > 0 && WinHttpQueryHeaders(call.value, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                            raw.data(), &raw_size, WINHTTP_NO_HEADER_INDEX)) {
      const std::string text = narrow(raw.substr(0, raw_size / sizeof(wchar_t)));
      std::size_t start = text.find("\r\n");  // skip the status line
      while (start != std::string::npos && start + 2 < text.size()) {
        const std::size_t end = text.find("\r\n", start + 2);
        const std::string line = text.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
        start = end;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        if (is_hop_by_hop(name)) continue;
        if (_stricmp(name.c_str(), "content-length") == 0) {
          head.content_length = std::strtoull(value.c_str(), nullptr, 10);
          continue;
        }
        head.headers.emplace_back(std::move(name), std::move(value));
      }
    }
    if (!on_head(head)) return vornic::fail("调用方已断开");
    std::vector<char> buffer;
    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(call.value, &available))
        return vornic::fail("上游网关的应答中断: " + last_error_text());
      if (available == 0) break;
      buffer.resize(available);
      DWORD read = 0;
      if (!WinHttpReadData(call.value, buffer.data(), available, &read))
        return vornic::fail("上游网关的应答中断: " + last_error_text());
      if (read == 0) break;
      if (!on_data(std::string_view(buffer.data(), read), false)) return vornic::fail("调用方已断开");
    }
    return {};
  }

 private:
  UpstreamTimeouts timeouts_;
  Handle session_;
};

}  // namespace

std::unique_ptr<UpstreamSession> make_upstream_session(SocketWatch&, const UpstreamTimeouts& timeouts) {
  return std::make_unique<WinHttpSession>(timeouts);
}

}  // namespace gateway
