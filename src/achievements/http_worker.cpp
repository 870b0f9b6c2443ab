/*
 * Carries requests on one background thread: it takes them from a queue, waits for the network
 * without holding a lock, and hands each reply to its callback. A request counts as pending until
 * its callback has returned, and that count is what an orderly exit waits for. Stopping either
 * joins the thread and answers the leftovers on the caller's thread, or abandons the thread when
 * time runs out. The thread holds its own reference to the shared state, which therefore survives
 * being abandoned.
 */
#include "achievements/http_worker.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/http.h"
#include "util/text.h"

namespace {

struct Request {
  platform::HttpRequest http;
  RaHttpCallback callback;
};

// Shared with the thread, which may outlive the module when it is abandoned.
struct Worker {
  std::mutex callback_mutex;  // Held while a reply is delivered. Taken before queue_mutex.
  bool abandon = false;

  std::mutex queue_mutex;
  // Signals a new request, a stop and a finished request alike. The worker and a draining thread
  // wait for different things, hence notify_all.
  std::condition_variable changed;
  std::deque<Request> queue;
  std::string user_agent;
  int pending = 0;
  bool stop = false;

  std::thread thread;
};

// Never destroyed: a fatal error exits with the thread still running.
std::shared_ptr<Worker>& s_worker = *new std::shared_ptr<Worker>;

std::optional<Request> TakeRequest(Worker& worker) {
  std::unique_lock lock(worker.queue_mutex);
  worker.changed.wait(lock, [&] { return worker.stop || !worker.queue.empty(); });
  // A stop wins over waiting requests, which stay in the queue for RaHttp_Shutdown to answer.
  if (worker.stop) return std::nullopt;
  Request request = std::move(worker.queue.front());
  worker.queue.pop_front();
  return request;
}

void Serve(const std::shared_ptr<Worker>& worker) {
  while (const std::optional<Request> request = TakeRequest(*worker)) {
    const auto reply =
        platform::HttpExchange(request->http).value_or(platform::HttpResponse{kRaHttpNoResponse});
    const std::lock_guard delivering(worker->callback_mutex);
    // queue_mutex is free here, so the callback may queue another request.
    if (!worker->abandon) request->callback(reply.status, reply.body);
    const std::lock_guard lock(worker->queue_mutex);
    // Counted down only after the callback. If a login reply queues the game load, the count goes
    // from 1 to 2 and back to 1, so a drain does not end between the two.
    --worker->pending;
    worker->changed.notify_all();
  }
}

void AskToStop(Worker& worker) {
  const std::lock_guard lock(worker.queue_mutex);
  worker.stop = true;
  worker.changed.notify_all();
}

bool DrainsWithin(Worker& worker, int milliseconds) {
  std::unique_lock lock(worker.queue_mutex);
  return worker.changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [&] { return worker.pending == 0; });
}

}  // namespace

bool RaHttp_Init(const char* user_agent) {
  if (!s_worker) {
    const auto worker = std::make_shared<Worker>();
    try {
      worker->thread = std::thread(Serve, worker);
    } catch (const std::system_error&) {
      return false;
    }
    s_worker = worker;
  }
  const std::lock_guard lock(s_worker->queue_mutex);
  // Copied into each request as it is queued, so a change affects later ones only.
  s_worker->user_agent = CutUtf8(user_agent ? user_agent : "korvane", 255);
  return true;
}

void RaHttp_Request(std::string url, std::optional<std::string> post_data, std::string content_type,
                    RaHttpCallback callback) {
  if (!s_worker) return callback(kRaHttpNoResponse, "");
  if (content_type.empty()) content_type = "application/x-www-form-urlencoded";
  const std::lock_guard lock(s_worker->queue_mutex);
  s_worker->queue.push_back(
      {{std::move(url), s_worker->user_agent, std::move(post_data), std::move(content_type)},
       std::move(callback)});
  ++s_worker->pending;
  s_worker->changed.notify_all();
}

int RaHttp_Pending() {
  if (!s_worker) return 0;
  const std::lock_guard lock(s_worker->queue_mutex);
  return s_worker->pending;
}

void RaHttp_Shutdown() {
  if (!s_worker) return;
  AskToStop(*s_worker);
  s_worker->thread.join();
  // Empties s_worker before the callbacks run. One that sends again is then told at once that
  // there is no response, instead of queueing for a thread that has ended.
  const std::shared_ptr<Worker> stopped = std::move(s_worker);
  for (const Request& request : stopped->queue) request.callback(kRaHttpDropped, "");
}

void RaHttp_ShutdownWithin(int milliseconds) {
  if (!s_worker) return;
  if (DrainsWithin(*s_worker, milliseconds)) return RaHttp_Shutdown();
  {
    // Waits for a callback in progress; with `abandon` set under the same mutex, no later one
    // starts.
    const std::lock_guard between_replies(s_worker->callback_mutex);
    s_worker->abandon = true;
    AskToStop(*s_worker);
  }
  s_worker->thread.detach();
  s_worker.reset();
  std::fputs("[ra] exit: a request was still waiting on the network; not waiting longer\n", stderr);
}
