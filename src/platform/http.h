// One blocking HTTP or HTTPS exchange: WinHTTP on Windows, libcurl on Linux. Certificates are
// verified against the system's, and the system's proxy settings apply.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

struct HttpRequest {
  std::string url;
  std::string user_agent;
  std::optional<std::string> post_data;  // Without it, a GET.
  std::string content_type;
};

struct HttpResponse {
  int status = 0;
  std::string body;  // Cut short of kMaxHttpBody.
};

inline constexpr size_t kMaxHttpBody = 16 << 20;
inline constexpr int kHttpConnectSeconds = 10;
inline constexpr int kHttpSilenceSeconds = 30;

// Nothing when no response came, or it broke off.
[[nodiscard]] std::optional<HttpResponse> HttpExchange(const HttpRequest& request);

}  // namespace platform
