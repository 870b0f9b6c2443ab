// The thread that carries requests to the achievements service, one at a time and in order.
//
// Start and stop it on the main thread; queue from any. Replies arrive on the worker, except those
// for requests that were never sent.
#pragma once

#include <functional>
#include <optional>
#include <string>

// In place of an HTTP status.
inline constexpr int kRaHttpNoResponse = -1;
inline constexpr int kRaHttpDropped = -2;

using RaHttpCallback = std::function<void(int status, const std::string& body)>;

// Sets the user agent, and starts the worker unless it is running.
[[nodiscard]] bool RaHttp_Init(const char* user_agent);

// A GET without post data. While the worker is stopped, calls back at once with no response.
void RaHttp_Request(std::string url, std::optional<std::string> post_data, std::string content_type,
                    RaHttpCallback callback);

// Requests queued or under way.
int RaHttp_Pending();

// Waits for the request under way, and answers the queued ones as dropped.
void RaHttp_Shutdown();

// For the exit: gives the queue so long to drain, then abandons it. No callback runs afterwards.
void RaHttp_ShutdownWithin(int milliseconds);
