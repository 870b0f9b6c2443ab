/*
 * Runs an rcheevos client beside the game and turns its replies into status texts and toasts. A
 * game load needs both a signed-in user and an image hash, so the login reply and the hashing of
 * the image both end in StartGameLoad, and the later one sends the request. Requests go through
 * server_call to the HTTP worker, and each reply enters the client again under the session mutex.
 * Since callbacks may run on the worker, they leave their toast in the shared texts, and the next
 * SnesRa_Frame or SnesRa_Idle puts it on the screen.
 */
#include "achievements/achievements.h"

#include <rc_client.h>
#include <rc_consoles.h>
#include <rc_hash.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>
#include <utility>

#include "achievements/http_worker.h"
#include "achievements/token_file.h"
#include "host/directories.h"
#include "host/overlay/osd.h"
#include "machine/cart/cart.h"
#include "machine/console/runtime.h"
#include "machine/console/snes.h"
#include "platform/files.h"
#include "platform/system_info.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

// The main thread and the worker take turns in the client. Its callbacks run inside such a turn.
struct Session {
  // Recursive, because a request made while the HTTP worker is stopped is answered at once, on the
  // calling thread, which already holds this for its own turn.
  std::recursive_mutex mutex;
  rc_client_t* client = nullptr;
  std::string token_path;
  std::string waiting_hash;  // Of a game that has not been asked for yet.
  // Empty means not blocked. Otherwise no load starts, and SnesRa_Frame unloads a game that got in
  // anyway.
  std::string block_reason;
  bool game_loaded = false;
  // The last RtlStateGeneration() seen; a different value in a later frame resets the client.
  uint64_t state_generation = 0;
  std::thread::id main_thread;
  // Fixed in SnesRa_Init, and the upper limit of what read_memory takes from the cartridge.
  uint32_t battery_ram_size = 0;
};

// What the player is shown. Its mutex is never held across a call into the client.
struct Texts {
  std::mutex mutex;
  std::string account = "Not logged in";
  std::string game = "No game loaded";
  // A single slot: a newer toast replaces one that was not shown yet. Empty means that none is
  // waiting.
  std::string toast;
  int toast_milliseconds = 0;
};

// Never destroyed: a fatal error exits while a reply may be arriving.
Session& s_session = *new Session;
Texts& s_texts = *new Texts;
bool s_enabled = false;
std::string s_client_name;

std::string TokenPath() { return korvane_data_path("retroachievements.token"); }

void ShowAccount(std::string_view status) {
  const std::lock_guard lock(s_texts.mutex);
  s_texts.account = CutUtf8(status, 127);
}

void ShowGame(std::string_view status) {
  const std::lock_guard lock(s_texts.mutex);
  s_texts.game = CutUtf8(status, 159);
}

void QueueToast(std::string text, int milliseconds) {
  const std::lock_guard lock(s_texts.mutex);
  s_texts.toast = std::move(text);
  s_texts.toast_milliseconds = milliseconds;
}

// Emptying the slot as it is read makes each toast appear once, although this is called every
// frame.
void ShowQueuedToast() {
  const std::lock_guard lock(s_texts.mutex);
  if (!s_texts.toast.empty())
    snes_osd_push(std::exchange(s_texts.toast, ""), s_texts.toast_milliseconds);
}

// rcheevos sees work RAM, and battery RAM straight after it.
uint32_t read_memory(uint32_t address, uint8_t* buffer, uint32_t count, rc_client_t*) {
  constexpr uint32_t kWorkRamSize = 0x20000;
  const uint32_t end = g_snes ? kWorkRamSize + s_session.battery_ram_size : 0;
  // The comparison comes first because `end - address` is unsigned and would wrap for an address
  // beyond the end. With 0x2000 bytes of battery RAM, `end` is 0x22000, and a read of 16 bytes at
  // 0x21FF8 is cut to 8.
  count = address < end ? std::min(count, end - address) : 0;
  // Older versions probe addresses from the worker while they load a game. They only ask whether
  // the memory exists, and the machine is running meanwhile.
  const bool probing = std::this_thread::get_id() != s_session.main_thread;
  // Address 0x20010, for example, is byte 0x10 of battery RAM.
  for (uint32_t i = 0, at = address; i < count; ++i, ++at)
    buffer[i] = probing ? 0 : at < kWorkRamSize ? g_ram[at] : g_snes->cart->ram[at - kWorkRamSize];
  return count;
}

// A template so that the test depends on its parameter: where rcheevos does not declare the
// function, the branch is discarded instead of failing to compile.
template <typename Client>
void ForbidBackgroundReads(Client* client) {
  if constexpr (requires { rc_client_set_allow_background_memory_reads(client, 0); })
    rc_client_set_allow_background_memory_reads(client, 0);
}

void DumpSetDefinitions(const char* path, const std::string& body) {
  if (platform::WriteWholeFile(path, AsBytes(body)))
    std::fprintf(stderr, "[ra] set definitions written (%zu bytes)\n", body.size());
  else
    std::fprintf(stderr, "[ra] cannot write the set definitions to %s\n", path);
}

void server_call(const rc_api_request_t* request, rc_client_server_callback_t callback,
                 void* callback_data, rc_client_t*) {
  static const std::string dump_path = TextOr(SwitchText("KORVANE_RA_DUMP_SET"), "");
  // Copied, like the other strings handed on, because the request is sent later, on the worker.
  const std::string post = TextOr(request->post_data, "");
  const bool dump = !dump_path.empty() && (post.find("r=achievementsets") != post.npos ||
                                           post.find("r=patch") != post.npos);
  const auto http_done = [=](int status, const std::string& body) {
    // Written before the lock is taken, so a slow disk does not keep the main thread waiting for
    // its turn.
    if (dump && status == 200 && !body.empty()) DumpSetDefinitions(dump_path.c_str(), body);
    // The worker's own codes, -1 for no response and -2 for dropped, are no HTTP statuses. As a
    // retryable error they tell the client that the request may be sent again.
    if (status < 1) status = RC_API_SERVER_RESPONSE_RETRYABLE_CLIENT_ERROR;
    const rc_api_server_response_t response = {body.c_str(), body.size(), status};
    const std::lock_guard lock(s_session.mutex);
    callback(&response, callback_data);
  };
  // An empty body has to become nullopt, since that is what makes the request a GET.
  RaHttp_Request(request->url, post.empty() ? std::nullopt : std::optional(post),
                 TextOr(request->content_type, ""), http_done);
}

void log_message(const char* message, const rc_client_t*) {
  std::fprintf(stderr, "[ra] %s\n", message);
}

void AnnounceUnlock(const rc_client_achievement_t& achievement) {
  constexpr uint32_t kLastRealId = 101000000;  // The service sends warnings as achievements above.
  if (achievement.id > kLastRealId)
    return QueueToast("RetroAchievements: Casual mode (this port cannot earn Hardcore)", 5000);
  QueueToast(Format("Achievement unlocked: %s (%u)", achievement.title, achievement.points), 5000);
  std::fprintf(stderr, "[ra] unlocked %u: %s\n", achievement.id, achievement.title);
}

// Runs inside a client turn, on whichever thread has it, so it only queues toasts and logs. Events
// without a case are ignored.
void event_handler(const rc_client_event_t* event, rc_client_t*) {
  switch (event->type) {
    case RC_CLIENT_EVENT_ACHIEVEMENT_TRIGGERED: return AnnounceUnlock(*event->achievement);
    case RC_CLIENT_EVENT_GAME_COMPLETED: return QueueToast("All achievements unlocked!", 6000);
    case RC_CLIENT_EVENT_DISCONNECTED:
      return QueueToast("RetroAchievements: offline, unlocks will be sent later", 4000);
    case RC_CLIENT_EVENT_RECONNECTED: return QueueToast("RetroAchievements: back online", 3000);
    case RC_CLIENT_EVENT_SERVER_ERROR:
      std::fprintf(stderr, "[ra] server error (%s): %s\n", TextOr(event->server_error->api, "?"),
                   TextOr(event->server_error->error_message, ""));
  }
}

void load_game_done(int result, const char* error, rc_client_t* client, void*) {
  if (result != RC_OK) {
    error = TextOr(error, "unknown game");
    ShowGame(Format("Not available: %s", error));
    std::fprintf(stderr, "[ra] load game failed (%d): %s\n", result, error);
    return;
  }
  // Set before the block is looked at. If the block came while the load was under way,
  // SnesRa_SetBlocked found nothing to unload, and this flag lets the next SnesRa_Frame do it.
  s_session.game_loaded = true;
  if (!s_session.block_reason.empty()) return ShowGame(s_session.block_reason);

  rc_client_user_game_summary_t summary;
  rc_client_get_user_game_summary(client, &summary);
  const rc_client_game_t& game = *rc_client_get_game_info(client);
  const uint32_t unlocked = summary.num_unlocked_achievements, all = summary.num_core_achievements;
  ShowGame(Format("%s: %u/%u unlocked", TextOr(game.title, "Game"), unlocked, all));
  std::fprintf(stderr, "[ra] game %u loaded, %u achievements\n", game.id, all);
  QueueToast(Format("RetroAchievements: %u of %u unlocked", unlocked, all), 4000);
}

// Called after the login and after hashing; the later of the two finds everything ready.
void StartGameLoad() {
  // The user info is null until a login has succeeded. A hash that comes too early stays in
  // waiting_hash, and login_done calls here again.
  if (!s_session.client || s_session.waiting_hash.empty() || !s_session.block_reason.empty() ||
      !rc_client_get_user_info(s_session.client))
    return;
  ShowGame("Loading achievements...");
  // Taking the hash out keeps a second call from loading the same game twice. The temporary string
  // lives until the call returns.
  rc_client_begin_load_game(s_session.client, std::exchange(s_session.waiting_hash, "").c_str(),
                            load_game_done, nullptr);
}

void login_done(int result, const char* error, rc_client_t* client, void*) {
  if (result != RC_OK) {
    error = TextOr(error, "no answer");
    ShowAccount(Format("Login failed: %s", error));
    std::fprintf(stderr, "[ra] login failed (%d): %s\n", result, error);
    return;
  }
  const rc_client_user_t& user = *rc_client_get_user_info(client);
  // Stores what the service answered with, for the next start. If that fails, the present login
  // still stands.
  if (user.username && user.token && !save_token(s_session.token_path, {user.username, user.token}))
    std::fprintf(stderr, "[ra] cannot rewrite %s\n", s_session.token_path.c_str());
  ShowAccount(Format("Logged in as %s", TextOr(user.display_name, "?")));
  std::fputs("[ra] logged in\n", stderr);
  StartGameLoad();
}

// Keeps only characters that fit a product name: "My Game!" with version "1.2" begins
// "MyGame/1.2". The lambda takes uint8_t because isalnum is undefined for negative values, which
// UTF-8 bytes can be as char.
std::string UserAgent(std::string name, std::string_view version) {
  std::erase_if(name,
                [](uint8_t c) { return !std::isalnum(c) && c != '.' && c != '_' && c != '-'; });
  std::string system = platform::QuerySystem().platform;
  system[0] = ToUpper(system[0]);
  char clause[64] = "";
  rc_client_get_user_agent_clause(s_session.client, clause, sizeof clause);
  return Format("%.63s/%s (%s) %s", name.empty() ? "korvane" : name.c_str(),
                std::string(CutUtf8(version, 31)).c_str(), system.c_str(), clause);
}

void SignIn() {
  s_session.token_path = TokenPath();
  const std::optional<RaLogin> login = load_token(s_session.token_path);
  ShowAccount(login ? "Signing in..." : "Not logged in");
  if (login)
    rc_client_begin_login_with_token(s_session.client, login->user.c_str(), login->token.c_str(),
                                     login_done, nullptr);
}

std::optional<std::string> HashImage(const std::string& path) {
  constexpr uint64_t kLargestImage = 16 << 20;
  // A file whose size cannot be read counts as empty and gets no hash, like one above 16 MiB.
  const uint64_t size = platform::FileSize(path).value_or(0);
  const auto image = size > 0 && size <= kLargestImage ? ReadFileBytes(path) : std::nullopt;
  // 32 hexadecimal digits and the terminator.
  char hash[33];
  if (!image ||
      !rc_hash_generate_from_buffer(hash, RC_CONSOLE_SUPER_NINTENDO, image->data(), image->size()))
    return std::nullopt;
  return hash;
}

// Tells whether a game was loaded, so that SnesRa_SetBlocked announces only a real change.
bool UnloadGame() {
  if (s_session.game_loaded) rc_client_unload_game(s_session.client);
  return std::exchange(s_session.game_loaded, false);
}

// The worker must have been shut down.
void DestroyClient() {
  rc_client_destroy(std::exchange(s_session.client, nullptr));
  s_session.game_loaded = false;
}

}  // namespace

// Switching on only sets the flag; the client is created by SnesRa_Init.
void SnesRa_SetEnabled(bool enabled) {
  s_enabled = enabled;
  if (enabled || !s_session.client) return;
  // Has to come before the client is destroyed, because it delivers the last replies into it. The
  // session mutex must not be held here: the worker may need it to finish a reply, and the join
  // would then never return.
  RaHttp_Shutdown();
  DestroyClient();
}

bool SnesRa_Enabled() { return s_enabled; }

bool SnesRa_HasToken() { return load_token(TokenPath()).has_value(); }

void SnesRa_SetClientName(const char* name) { s_client_name = CutUtf8(TextOr(name, ""), 63); }

void SnesRa_Init(const char* app_name, const char* version) {
  const std::lock_guard lock(s_session.mutex);
  // A second call changes nothing while a client is alive.
  if (s_session.client) return;
  rc_client_t* const client = s_session.client = rc_client_create(read_memory, server_call);
  if (!client) return ShowAccount("Unavailable");
  const std::string name = s_client_name.empty() ? TextOr(app_name, "") : s_client_name;
  if (!RaHttp_Init(UserAgent(name, TextOr(version, "0")).c_str())) {
    DestroyClient();
    return ShowAccount("Network unavailable");
  }
  rc_client_enable_logging(client, RC_CLIENT_LOG_LEVEL_WARN, log_message);
  rc_client_set_hardcore_enabled(client, 0);
  rc_client_set_event_handler(client, event_handler);
  ForbidBackgroundReads(client);
  s_session.state_generation = RtlStateGeneration();
  s_session.main_thread = std::this_thread::get_id();
  // Set, like the fields above, before SignIn sends the first request, whose reply may lead to
  // memory reads.
  s_session.battery_ram_size = g_snes ? std::min(g_snes->cart->ram_size, 0x80000u) : 0;
  SignIn();
}

void SnesRa_LoadGameFromFile(const std::string& path) {
  if (path.empty()) return;
  if (!platform::OpenFile(path, "r")) return ShowGame("No ROM to identify");
  // Reading and hashing the image happens outside the session lock, so replies can still be
  // delivered meanwhile.
  const std::optional<std::string> hash = HashImage(path);
  if (!hash) return ShowGame("ROM not recognised");
  std::fprintf(stderr, "[ra] ROM hash %s\n", hash->c_str());

  const std::lock_guard lock(s_session.mutex);
  // Kept even without a client or a login; StartGameLoad picks it up once both are there.
  s_session.waiting_hash = *hash;
  if (s_session.block_reason.empty()) return StartGameLoad();
  ShowGame(s_session.block_reason);
  QueueToast("RetroAchievements off: " + s_session.block_reason, 6000);
}

void SnesRa_SetBlocked(std::string_view reason) {
  const std::lock_guard lock(s_session.mutex);
  s_session.block_reason = CutUtf8(reason, 127);
  // An empty reason lifts the block but starts no load.
  if (reason.empty()) return;
  std::fprintf(stderr, "[ra] off for this session: %s\n", s_session.block_reason.c_str());
  ShowGame(reason);
  if (UnloadGame()) QueueToast("RetroAchievements off: " + s_session.block_reason, 4000);
  // Without a hash, a login that finishes later has nothing to load.
  s_session.waiting_hash.clear();
}

void SnesRa_Frame() {
  if (!s_enabled) return;
  // Comes before the client is checked, so a toast is shown even when there is none. One queued
  // during this frame's turn appears in the next.
  ShowQueuedToast();
  const std::lock_guard lock(s_session.mutex);
  if (!s_session.client) return;
  if (!s_session.block_reason.empty()) UnloadGame();
  // A reset or a loaded state breaks the history that conditions count on.
  const uint64_t generation = RtlStateGeneration();
  // The new generation is stored even with no game loaded, so an earlier reset is not applied to a
  // game that loads later. Going from 3 to 4 resets the client once.
  if (std::exchange(s_session.state_generation, generation) != generation && s_session.game_loaded)
    rc_client_reset(s_session.client);
  rc_client_do_frame(s_session.client);
}

void SnesRa_Idle() {
  if (!s_enabled) return;
  ShowQueuedToast();
  const std::lock_guard lock(s_session.mutex);
  // Lets the client do its timed work, such as retries, without evaluating achievements.
  if (s_session.client) rc_client_idle(s_session.client);
}

void SnesRa_Quit(int wait_milliseconds) {
  if (!s_session.client) return;
  if (const int pending = RaHttp_Pending())
    std::fprintf(stderr, "[ra] exit: sending %d queued request(s)\n", pending);
  // Whether the worker was joined or abandoned, no callback can reach the client after this, so it
  // can be destroyed.
  RaHttp_ShutdownWithin(wait_milliseconds);
  DestroyClient();
}

std::string SnesRa_Status() {
  const std::lock_guard lock(s_texts.mutex);
  return s_enabled || s_session.client ? s_texts.account : "Off";
}

std::string SnesRa_GameStatus() {
  const std::lock_guard lock(s_texts.mutex);
  return s_texts.game;
}
