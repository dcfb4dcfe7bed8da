// The upstream session on Windows: the system's HTTP stack (WinHTTP), so TLS, proxies and the
// certificate store are the system's. One WinHTTP session per caller connection; WinHTTP keeps
// its own connections alive between requests.
//
// WinHTTP runs in its asynchronous mode: the connection's thread starts each step of a request
// and waits for its completion, while the connection's watchdog may close the request handle
// (the caller hung up, the deadline passed, the server stops). Closing ends the pending step and
// drops the upstream connection at once, as shutting the socket down does on Linux. A WinHTTP
// that finishes a running step before it honours the close (Wine's does) is not waited for: the
// step is given up a moment later, and what it still reads or sends (the body, the headers, the
// read buffer) belongs to the request, which lives until WinHTTP lets go of its handle.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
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

std::string error_text(DWORD code) {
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

std::string last_error_text() { return error_text(GetLastError()); }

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

// One request handle and what WinHTTP reports about it. WinHTTP's callback holds a reference of
// its own until the handle is closing, so that a late completion still finds the buffers it
// writes to; the session's thread holds another for the whole exchange.
class Call {
 public:
  static constexpr std::size_t kReadSize = 64 * 1024;
  static constexpr int kGraceSlices = 5;  // of 100 ms

  static std::shared_ptr<Call> open(HINTERNET connection, const UpstreamTarget& target,
                                    const UpstreamRequest& request, std::string& failure) {
    auto call = std::make_shared<Call>();
    HINTERNET handle = WinHttpOpenRequest(connection, wide(request.method).c_str(), wide(request.target).c_str(),
                                          nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          target.tls ? WINHTTP_FLAG_SECURE : 0);
    if (handle == nullptr) {
      failure = "无法创建上游请求: " + last_error_text();
      return nullptr;
    }
    if (call->done_ == nullptr ||
        WinHttpSetStatusCallback(handle, &Call::on_status,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      failure = "无法创建上游请求: " + last_error_text();
      WinHttpCloseHandle(handle);
      return nullptr;
    }
    DWORD_PTR context = call->context();
    call->request_ = handle;
    call->self_ = new std::shared_ptr<Call>(call);  // released when the handle is closing
    WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    // Answers are passed on as they come: no automatic decompression, no redirects followed.
    DWORD no_redirect = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &no_redirect, sizeof no_redirect);
    return call;
  }

  Call() : done_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Call() {
    if (done_ != nullptr) CloseHandle(done_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  DWORD_PTR context() { return reinterpret_cast<DWORD_PTR>(this); }
  std::wstring& headers() { return headers_; }
  std::string& body() { return body_; }
  char* buffer() { return buffer_.data(); }
  DWORD bytes() const { return bytes_; }

  // Starts one step with `start` (unless the request is closed) and waits for its completion.
  // Returns 0 or the step's error.
  template <class Start>
  DWORD step(const Start& start) {
    {
      std::lock_guard lock(mutex_);
      if (close_wanted_) close_locked();
      if (closed_) return ERROR_WINHTTP_OPERATION_CANCELLED;
      ResetEvent(done_);
      error_ = 0;
      bytes_ = 0;
      const BOOL started = start(request_);
      const DWORD code = started ? 0 : GetLastError();
      if (close_wanted_) {  // asked for while the step was starting (WinHTTP may do it in place)
        close_locked();
        return ERROR_WINHTTP_OPERATION_CANCELLED;
      }
      if (!started && code != ERROR_IO_PENDING) return code != 0 ? code : ERROR_WINHTTP_INTERNAL_ERROR;
    }
    // Waits in slices: after a close, the completion gets a moment to come, then the step is
    // given up (WinHTTP may still finish it later, into buffers that live as long as the handle).
    int grace = -1;
    while (WaitForSingleObject(done_, 100) != WAIT_OBJECT_0) {
      std::lock_guard lock(mutex_);
      if (close_wanted_) close_locked();
      if (closed_ && ++grace >= kGraceSlices) return ERROR_WINHTTP_OPERATION_CANCELLED;
    }
    return error_;
  }

  // Closes the request handle (once): a pending step ends, the upstream connection is dropped
  // unless the answer was read to its end.
  void close() {
    std::lock_guard lock(mutex_);
    close_locked();
  }
  // The same from the watchdog, which serves every connection and so never waits behind a
  // WinHTTP call in progress: the session's thread then closes as soon as that call returns.
  void close_soon() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock.owns_lock())
      close_locked();
    else
      close_wanted_ = true;
  }

  // Runs `use` with the request handle unless it was closed (its value may then name another).
  template <class Use>
  bool with_handle(const Use& use) {
    std::lock_guard lock(mutex_);
    if (close_wanted_) close_locked();
    if (closed_) return false;
    use(request_);
    return true;
  }

 private:
  static void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* call = reinterpret_cast<Call*>(context);
    if (call == nullptr) return;
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        SetEvent(call->done_);
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        call->bytes_ = info != nullptr ? *static_cast<DWORD*>(info) : 0;
        SetEvent(call->done_);
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        call->bytes_ = length;
        SetEvent(call->done_);
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
        const DWORD code = info != nullptr ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : 0;
        call->error_ = code != 0 ? code : ERROR_WINHTTP_INTERNAL_ERROR;
        SetEvent(call->done_);
        break;
      }
      case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: {
        // No completion follows: a step still waiting ends as cancelled.
        DWORD none = 0;
        call->error_.compare_exchange_strong(none, ERROR_WINHTTP_OPERATION_CANCELLED);
        SetEvent(call->done_);
        std::shared_ptr<Call>* self = call->self_;
        call->self_ = nullptr;
        delete self;  // may destroy `call`
        break;
      }
      default:
        break;
    }
  }

  void close_locked() {
    if (closed_ || request_ == nullptr) return;
    closed_ = true;
    WinHttpCloseHandle(request_);
  }

  std::mutex mutex_;
  HINTERNET request_ = nullptr;
  bool closed_ = false;
  std::atomic<bool> close_wanted_{false};
  HANDLE done_ = nullptr;
  std::atomic<DWORD> error_{0};  // written by WinHTTP's threads, read once `done_` is set
  std::atomic<DWORD> bytes_{0};
  std::shared_ptr<Call>* self_ = nullptr;
  std::wstring headers_;
  std::string body_;
  std::vector<char> buffer_ = std::vector<char>(kReadSize);
};

// Every field goes out as text: none may hold a line break or another control character (a tab
// inside a value is allowed).
bool clean_request(const UpstreamRequest& request) {
  const auto clean = [](std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return (u < 0x20 && c != '\t') || u == 0x7f;
    });
  };
  bool ok = clean(request.method) && clean(request.target) && request.target.find_first_of(" \t") == std::string::npos &&
            request.method.find_first_of(" \t") == std::string::npos;
  for (const auto& [name, value] : request.headers) ok = ok && clean(name) && clean(value);
  return ok;
}

class WinHttpSession final : public UpstreamSession {
 public:
  WinHttpSession(SocketWatch& watch, const UpstreamTimeouts& timeouts) : watch_(watch), timeouts_(timeouts) {}

  vornic::Result<void> exchange(const UpstreamTarget& target, const UpstreamRequest& request,
                                const OnHead& on_head, const OnData& on_data) override {
    if (!clean_request(request)) return vornic::fail("请求中含有控制字符, 未转发");
    if (!session_) {
      session_.value = WinHttpOpen(L"VornicAI-LocalGateway", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
      if (!session_) return vornic::fail("无法初始化 WinHTTP: " + last_error_text());
      const int connect_ms = static_cast<int>(timeouts_.connect.count() * 1000);
      const int idle_ms = static_cast<int>(timeouts_.idle.count() * 1000);
      WinHttpSetTimeouts(session_.value, connect_ms, connect_ms, idle_ms, idle_ms);
    }
    Handle connection(WinHttpConnect(session_.value, wide(target.host).c_str(), target.port, 0));
    if (!connection) return vornic::fail("无法连接上游网关 " + target.host_header() + ": " + last_error_text());
    std::string failure;
    const std::shared_ptr<Call> call = Call::open(connection.value, target, request, failure);
    if (!call) return vornic::fail(failure);
    // From here on the watchdog may close the request; it lets go of it before the call ends.
    watch_.attach_abort([raw = call.get()] { raw->close_soon(); });
    auto result = run(*call, target, request, on_head, on_data);
    watch_.detach_abort();
    call->close();
    return result;
  }

 private:
  // A failed step: WinHTTP's own timers count as the deadline passing, like the watchdog's.
  vornic::Result<void> failed(std::string_view what, DWORD code) {
    if (code == ERROR_WINHTTP_TIMEOUT) watch_.upstream_timed_out();
    return vornic::fail(std::string(what) + error_text(code));
  }

  vornic::Result<void> run(Call& call, const UpstreamTarget& target, const UpstreamRequest& request,
                           const OnHead& on_head, const OnData& on_data) {
    std::wstring& headers = call.headers();
    for (const auto& [name, value] : request.headers) headers += wide(name) + L": " + wide(value) + L"\r\n";
    std::string& body = call.body();
    body.assign(request.body);
    const DWORD body_size = static_cast<DWORD>(body.size());
    watch_.arm(timeouts_.idle);
    DWORD code = call.step([&](HINTERNET handle) {
      return WinHttpSendRequest(handle, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                headers.empty() ? 0 : static_cast<DWORD>(-1L),
                                body.empty() ? WINHTTP_NO_REQUEST_DATA : body.data(),
                                body_size, body_size, call.context());
    });
    if (code != 0) return failed("无法连接上游网关 " + target.host_header() + ": ", code);
    watch_.arm(timeouts_.idle);
    code = call.step([](HINTERNET handle) { return WinHttpReceiveResponse(handle, nullptr); });
    if (code != 0) return failed("上游网关没有应答: ", code);

    UpstreamHead head;
    if (!call.with_handle([&](HINTERNET handle) { head = read_head(handle); }))
      return failed("上游网关没有应答: ", ERROR_WINHTTP_OPERATION_CANCELLED);
    // An interim answer (103 Early Hints) handed over as the answer itself: the real one follows
    // on this connection, which is dropped with the request rather than passed on out of step.
    if (head.status >= 100 && head.status < 200 && head.status != 101) return vornic::fail("上游网关只发来临时应答");
    if (!on_head(head)) return vornic::fail("调用方已断开");
    for (;;) {
      watch_.arm(timeouts_.idle);
      code = call.step([](HINTERNET handle) { return WinHttpQueryDataAvailable(handle, nullptr); });
      if (code != 0) return failed("上游网关的应答中断: ", code);
      const DWORD available = call.bytes();
      if (available == 0) break;
      const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(available, Call::kReadSize));
      code = call.step([&](HINTERNET handle) { return WinHttpReadData(handle, call.buffer(), wanted, nullptr); });
      if (code != 0) return failed("上游网关的应答中断: ", code);
      if (call.bytes() == 0) break;
      if (!on_data(std::string_view(call.buffer(), call.bytes()), false)) return vornic::fail("调用方已断开");
    }
    return {};
  }

  // The answer's status and fields (hop-by-hop fields and those the Connection field names are
  // dropped; the length is kept apart). Called after the head arrived, before any body read.
  static UpstreamHead read_head(HINTERNET handle) {
    UpstreamHead head;
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    head.status = static_cast<int>(status);
    DWORD raw_size = 0;
    WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &raw_size,
                        WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(raw_size / sizeof(wchar_t), L'\0');
    if (raw_size == 0 || !WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                              raw.data(), &raw_size, WINHTTP_NO_HEADER_INDEX)) {
      return head;
    }
    const std::string text = narrow(raw.substr(0, raw_size / sizeof(wchar_t)));
    std::vector<std::pair<std::string, std::string>> fields;
    std::string connection_field;
    std::size_t start = text.find("\r\n");  // skip the status line
    while (start != std::string::npos && start + 2 < text.size()) {
      const std::size_t end = text.find("\r\n", start + 2);
      const std::string line = text.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
      start = end;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(value.begin());
      if (_stricmp(name.c_str(), "connection") == 0) connection_field += (connection_field.empty() ? "" : ",") + value;
      fields.emplace_back(std::move(name), std::move(value));
    }
    for (auto& [name, value] : fields) {
      if (is_hop_by_hop(name) || named_in_connection(connection_field, name)) continue;
      if (_stricmp(name.c_str(), "content-length") == 0) {
        head.content_length = std::strtoull(value.c_str(), nullptr, 10);
        continue;
      }
      head.headers.emplace_back(std::move(name), std::move(value));
    }
    return head;
  }

  SocketWatch& watch_;
  UpstreamTimeouts timeouts_;
  Handle session_;
};

}  // namespace

std::unique_ptr<UpstreamSession> make_upstream_session(SocketWatch& watch, const UpstreamTimeouts& timeouts) {
  return std::make_unique<WinHttpSession>(watch, timeouts);
}

}  // namespace gateway
