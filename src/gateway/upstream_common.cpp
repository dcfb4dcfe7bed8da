/*
 * Turns a configured address into its parts and answers small text questions about header fields,
 * with no I/O and no state kept between calls. The parser trims the text, picks the scheme, splits
 * host and port from the path, then checks each part with the character tests below, returning a
 * failure at the first part that does not fit. The sessions use the result to connect and to build
 * the Host field, and the field-name tests to decide which answer fields to drop.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "clients/injector_utils.h"
#include "gateway/upstream.h"

namespace gateway {
namespace {

using clients::injector_utils::to_lower_ascii;

bool host_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// The cast matters where char is signed: bytes of UTF-8 text would compare as negative and be
// refused as if they were control characters.
bool path_char(char c) {
  return static_cast<unsigned char>(c) > 0x20 && c != 0x7f && c != '\\';
}

}  // namespace

std::string UpstreamTarget::host_header() const {
  // For a parsed target a colon can only come from a bracketed literal, since host_char refuses it
  // in ordinary names. The brackets stripped by the parser go back on here, so that the address's
  // own colons stay apart from the port's.
  const bool v6 = host.find(':') != std::string::npos;
  std::string out = v6 ? "[" + host + "]" : host;
  // With TLS, port 443 gives "h" and 8443 gives "h:8443".
  if (port != (tls ? 443 : 80)) out += ":" + std::to_string(port);
  return out;
}

vornic::Result<UpstreamTarget> parse_upstream_url(std::string_view url) {
  while (!url.empty() && std::isspace(static_cast<unsigned char>(url.front()))) url.remove_prefix(1);
  while (!url.empty() && std::isspace(static_cast<unsigned char>(url.back()))) url.remove_suffix(1);
  const std::string bad = "上游网关地址无效: ";
  UpstreamTarget target;
  target.url = std::string(url);
  std::string_view rest;
  const std::string head = to_lower_ascii(url.substr(0, 8));
  if (head.rfind("https://", 0) == 0) {
    target.tls = true;
    rest = url.substr(8);
  } else if (head.rfind("http://", 0) == 0) {
    rest = url.substr(7);
  } else {
    return vornic::fail(bad + "只支持 http:// 或 https:// 地址");
  }
  if (rest.find_first_of("?#") != std::string_view::npos)
    return vornic::fail(bad + "地址中不能带查询参数或片段");
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  if (authority.find('@') != std::string_view::npos)
    return vornic::fail(bad + "地址中不能带用户名或密码");
  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return vornic::fail(bad + "IPv6 地址缺少 ]");
    target.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return vornic::fail(bad + "主机名后的内容无法识别");
      port_text = after.substr(1);
    }
    if (target.host.empty() || !std::all_of(target.host.begin(), target.host.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        })) {
      return vornic::fail(bad + "IPv6 地址无效");
    }
  } else {
    const std::size_t colon = authority.find(':');
    target.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
    if (target.host.empty() || !std::all_of(target.host.begin(), target.host.end(), host_char))
      return vornic::fail(bad + "缺少主机名或主机名含有非法字符");
  }
  target.port = target.tls ? 443 : 80;
  if (!port_text.empty() || authority.find(':') != std::string_view::npos) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    // The number must use up the whole text, so "80a" fails. The range is checked before the cast
    // below, which would turn 65537 into 1.
    if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() ||
        value == 0 || value > 65535) {
      return vornic::fail(bad + "端口号无效");
    }
    target.port = static_cast<std::uint16_t>(value);
  }
  if (!std::all_of(path.begin(), path.end(), path_char))
    return vornic::fail(bad + "路径中含有空白或控制字符");
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // "/v1/" has become "/v1" and "/" has become empty, so a request path that starts with "/" can
  // be appended without doubling it.
  target.base_path = std::string(path);
  return target;
}

bool is_hop_by_hop(std::string_view field_name) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "connection", "keep-alive", "proxy-connection", "transfer-encoding", "te",
      "trailer",    "upgrade",    "proxy-authenticate", "proxy-authorization"};
  return std::any_of(kNames.begin(), kNames.end(), [&](std::string_view name) {
    // Sizes are compared first because std::equal reads as many characters of the field name as
    // the listed name has. The list is lowercase, so only the other side is folded.
    return name.size() == field_name.size() &&
           std::equal(name.begin(), name.end(), field_name.begin(), [](char a, char b) {
             return a == std::tolower(static_cast<unsigned char>(b));
           });
  });
}

// Takes one name off the front per pass, trims it and compares without regard to case: "close,
// X-Foo" names "x-foo" but not "foo". An empty value names nothing.
bool named_in_connection(std::string_view connection_value, std::string_view field_name) {
  while (!connection_value.empty()) {
    const std::size_t comma = connection_value.find(',');
    std::string_view token = connection_value.substr(0, comma);
    connection_value = comma == std::string_view::npos ? std::string_view{} : connection_value.substr(comma + 1);
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    if (token.size() == field_name.size() &&
        std::equal(token.begin(), token.end(), field_name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return true;
    }
  }
  return false;
}

bool has_control_chars(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

}  // namespace gateway
