/*
 * Puts SDL's modal message boxes and its asynchronous file dialog behind calls that block until
 * there is an answer. NobodyIsWatching() gates both, so an unattended run does not wait for a
 * click. The picker gives SDL the address of a local object and pumps events until TakeAnswer()
 * has filled it in.
 */
#include "host/dialogs.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <string_view>

#include "host/host_state.h"
#include "util/text.h"

namespace {

constexpr SDL_DialogFileFilter kRomFilters[] = {{"SNES ROMs (*.sfc;*.smc)", "sfc;smc"},
                                                {"All Files (*.*)", "*"}};

void ShowBox(SDL_MessageBoxFlags kind, const std::string& title, const std::string& message) {
  fflush(nullptr);  // The box may stand for a long time.
  if (!NobodyIsWatching()) SDL_ShowSimpleMessageBox(kind, title.c_str(), message.c_str(), nullptr);
}

// The answer may arrive on another thread.
struct PickerAnswer {
  PickedFile file;
  std::atomic<bool> given = false;
};

void SDLCALL TakeAnswer(void* context, const char* const* paths, int) {
  auto& answer = *static_cast<PickerAnswer*>(context);
  // SDL passes a null list on an error, which leaves the outcome at kNoPicker. A list whose first
  // entry is null means that the player chose nothing.
  if (paths && HasText(paths[0])) {
    answer.file = {PickedFile::Outcome::kChosen, paths[0]};
  } else if (paths) {
    answer.file.outcome = PickedFile::Outcome::kCancelled;
  }
  // Set last, because the waiting loop reads `file` as soon as it sees this. The atomic store
  // makes the writes above visible to that thread.
  answer.given = true;
}

}  // namespace

bool NobodyIsWatching() {
  // Until video is initialised SDL has no current driver, so the hint stands in for it.
  const std::string_view driver =
      TextOr(SDL_GetCurrentVideoDriver(), TextOr(SDL_GetHint(SDL_HINT_VIDEO_DRIVER), ""));
  return g_host.headless || driver == "dummy" || driver == "offscreen";
}

void ShowWarningBox(const std::string& title, const std::string& message) {
  ShowBox(SDL_MESSAGEBOX_WARNING, title, message);
}

void ShowErrorBox(const std::string& title, const std::string& message) {
  ShowBox(SDL_MESSAGEBOX_ERROR, title, message);
}

PickedFile korvane_pick_rom_file() {
  fflush(nullptr);
  // SDL counts these initialisations, so the matching quit leaves video running for a caller that
  // already had it.
  if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) return {};
  PickerAnswer answer;
  if (!NobodyIsWatching()) {
    const SDL_PropertiesID options = SDL_CreateProperties();
    SDL_SetStringProperty(options, SDL_PROP_FILE_DIALOG_TITLE_STRING, "Select SNES ROM");
    SDL_SetPointerProperty(options, SDL_PROP_FILE_DIALOG_FILTERS_POINTER,
                           const_cast<SDL_DialogFileFilter*>(kRomFilters));
    SDL_SetNumberProperty(options, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, std::size(kRomFilters));
    SDL_ShowFileDialogWithProperties(SDL_FILEDIALOG_OPENFILE, TakeAnswer, &answer, options);
    while (!answer.given) {
      SDL_PumpEvents();  // A desktop portal answers through the event loop.
      SDL_Delay(16);
    }
    SDL_DestroyProperties(options);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return answer.file;
}
