/*
 * Carries out one HTTP request from start to end and blocks until the answer is in or a step
 * fails. HttpExchange splits the URL, opens a session, a connection and a request in turn, then
 * leaves the traffic to Send and Receive. The three handles close in reverse order on return, so
 * the request goes before the connection and session it depends on. A status such as 404 is an
 * ordinary response; nullopt means that the exchange itself failed.
 */
#include "platform/http.h"

#include "platform/windows/win32.h"

#include <winhttp.h>

namespace platform {
namespace {

struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

struct Address {
  std::wstring host;
  INTERNET_PORT port;
  std::wstring object;  // The path and the query.
  bool secure;
};

std::optional<Address> SplitUrl(const std::wstring& url) {
  constexpr size_t kLongestObject = 2047;
  URL_COMPONENTS parts = {sizeof parts};
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = -1;  // Point into url.
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return std::nullopt;
  // The parts are not null-terminated, so they are copied by length. The result then no longer
  // depends on `url`.
  Address address = {{parts.lpszHostName, parts.dwHostNameLength},
                     parts.nPort,
                     {parts.lpszUrlPath, parts.dwUrlPathLength},
                     parts.nScheme == INTERNET_SCHEME_HTTPS};
  // The extra part starts with its own question mark: /find and ?q=1 join to /find?q=1.
  address.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (address.object.size() > kLongestObject) return std::nullopt;
  return address;
}

bool Send(HINTERNET exchange, const HttpRequest& request) {
  const std::wstring header =
      Widen(request.post_data ? "Content-Type: " + request.content_type : "");
  std::string data = request.post_data.value_or("");
  // An empty body still goes out as a POST with its Content-Type, with a length of 0.
  return WinHttpSendRequest(exchange, header.empty() ? nullptr : header.c_str(), header.size(),
                            data.empty() ? nullptr : data.data(), data.size(), data.size(), 0) &&
         WinHttpReceiveResponse(exchange, nullptr);
}

// 0 when the header is missing.
DWORD NumericHeader(HINTERNET exchange, DWORD header) {
  DWORD value = 0, size = sizeof value;
  WinHttpQueryHeaders(exchange, header | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &value, &size,
                      nullptr);
  return value;
}

std::optional<HttpResponse> Receive(HINTERNET exchange) {
  HttpResponse response = {static_cast<int>(NumericHeader(exchange, WINHTTP_QUERY_STATUS_CODE))};
  for (;;) {
    char piece[8192];
    DWORD size = 0;
    if (!WinHttpReadData(exchange, piece, sizeof piece, &size)) return std::nullopt;
    if (size == 0) break;
    // The piece that would reach the limit is dropped, and the body so far is returned without the
    // length check below.
    if (response.body.size() + size >= kMaxHttpBody) return response;
    response.body.append(piece, size);
  }
  // A connection that is closed early can look like the end of the body.
  if (response.body.size() < NumericHeader(exchange, WINHTTP_QUERY_CONTENT_LENGTH))
    return std::nullopt;
  return response;
}

}  // namespace

std::optional<HttpResponse> HttpExchange(const HttpRequest& request) {
  const std::optional<Address> address = SplitUrl(Widen(request.url));
  if (!address) return std::nullopt;
  const Internet session(WinHttpOpen(Widen(request.user_agent).c_str(),
                                     WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, nullptr, nullptr, 0));
  if (!session) return std::nullopt;
  // In milliseconds, for resolving, connecting, sending and receiving in that order. They limit
  // single waits and not the exchange as a whole.
  WinHttpSetTimeouts(session.get(), kHttpConnectSeconds * 1000, kHttpConnectSeconds * 1000,
                     kHttpSilenceSeconds * 1000, kHttpSilenceSeconds * 1000);
  const Internet connection(WinHttpConnect(session.get(), address->host.c_str(), address->port, 0));
  if (!connection) return std::nullopt;
  const Internet exchange(WinHttpOpenRequest(connection.get(), request.post_data ? L"POST" : L"GET",
                                             address->object.c_str(), nullptr, nullptr, nullptr,
                                             address->secure ? WINHTTP_FLAG_SECURE : 0));
  if (!exchange || !Send(exchange.get(), request)) return std::nullopt;
  return Receive(exchange.get());
}

}  // namespace platform
