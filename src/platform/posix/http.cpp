/*
 * Sends one HTTP request through libcurl and returns the status and body, blocking the caller
 * meanwhile. One lock guards the calls into libcurl and is let go only between the steps of a
 * transfer, so exchanges on several threads take turns.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// The TLS library frees its state at the exit, which need not wait for an exchange. So libcurl is
// only called under this lock, and the exit first takes it for good.
std::mutex& s_library_lock = *new std::mutex;

bool StartLibrary() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
  // Exit handlers run in reverse order, so registering this one after the initialisation lets it
  // run before those that the initialisation registered. Nobody unlocks afterwards: a thread
  // between two steps stays blocked at its next lock() until the process is gone.
  return std::atexit([] { s_library_lock.lock(); }) == 0;
}

// curl_easy_perform(), but it lets go of the lock while it waits.
CURLcode Perform(CURL* curl, std::unique_lock<std::mutex>& lock) {
  // The lock is held again at every return, so the cleanup of this handle also runs under it.
  const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                    curl_multi_cleanup);
  if (curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_FAILED_INIT;
  int count = 0;
  while (curl_multi_perform(multi.get(), &count) == CURLM_OK && count > 0) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    lock.lock();
  }
  // Without a message the transfer did not finish, which counts as a failure. The result is copied
  // out first because removing the handle invalidates the message.
  const CURLMsg* done = curl_multi_info_read(multi.get(), &count);
  const CURLcode result = done ? done->data.result : CURLE_FAILED_INIT;
  curl_multi_remove_handle(multi.get(), curl);
  return result;
}

size_t Receive(char* bytes, size_t, size_t size, void* destination) {
  std::string& body = *static_cast<std::string*>(destination);
  // With 10 bytes left to the limit, a piece of 9 is stored and one of 10 is refused whole.
  if (body.size() + size >= kMaxHttpBody) return 0;  // Ends the transfer with CURLE_WRITE_ERROR.
  body.append(bytes, size);
  return size;
}

}  // namespace

std::optional<HttpResponse> HttpExchange(const HttpRequest& request) {
  // Declared before the libcurl objects and so released after them, since their destructors call
  // the library too.
  std::unique_lock lock(s_library_lock);
  static const bool started = StartLibrary();
  if (!started) return std::nullopt;
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, ("Content-Type: " + request.content_type).c_str()),
      curl_slist_free_all);
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> transfer(curl_easy_init(),
                                                                     curl_easy_cleanup);
  CURL* const curl = transfer.get();
  if (!curl) return std::nullopt;

  HttpResponse response;
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long{kHttpConnectSeconds});
  // Gives up on a transfer that stays below 1 byte per second for the whole period. The total time
  // has no limit, so a slow but steady answer may take long.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long{kHttpSilenceSeconds});
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  if (request.post_data) {
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // This also makes the request a POST. libcurl keeps the pointer without copying the text, so
    // the request must stay unchanged until Perform() returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.post_data->c_str());
  }

  const CURLcode result = Perform(curl, lock);
  // A write error comes from Receive() refusing a piece, so an overlong answer still yields its
  // status and the part of the body that was stored.
  if (result != CURLE_OK && result != CURLE_WRITE_ERROR) return std::nullopt;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  return response;
}

}  // namespace platform
