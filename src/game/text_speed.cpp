/*
 * Sends the game's text routine on to its next letter until the frame has had its share, and then
 * to the end of the frame. ZorTextGlyph keeps the frame, clock and count of the last letter in
 * s_letters to tell whether this one belongs to the same run of the same frame.
 */
#include <cstdio>

#include "execution/program/hooks.h"
#include "game/comforts.h"
#include "game/feature.h"

namespace {

constexpr uint32_t kGlyphSite = 0x80BA99;
constexpr uint16_t kNextLetter = 0xBA02, kEndOfFrame = 0xBAA3;

enum TextSpeed { kOriginal, kFast, kInstant };

ChoiceSetting s_speed = {
    .tag = "text",
    .file = "text_speed.txt",
    .env = "ZOR_TEXT_SPEED",
    .label = "TEXT SPEED",
    .help =
        "Original: the game's own speed. Fast: two letters per frame. Instant: a whole page at "
        "once.",
    .names = {"original", "fast", "instant"},
    .choices = {"ORIGINAL", "FAST", "INSTANT"},
    .prefix_suffices = true};

struct {
  int frame = -1;
  uint64_t clock = 0;
  int count = 0;
} s_letters;

}  // namespace

uint32_t ZorTextGlyph(CpuState* cpu, uint32_t site) {
  if (s_speed.index == kOriginal) return 0;
  // Run-ahead and the oracle run a frame again, which shows in the clock.
  const bool same_frame = s_letters.frame == snes_frame_counter && cpu->master > s_letters.clock;
  // In a repeated frame the clock has gone back, so the count starts again at 1. With Fast, letter
  // 1 leads to the next and letter 2 ends the frame.
  s_letters = {snes_frame_counter, cpu->master, same_frame ? s_letters.count + 1 : 1};
  const int letters_a_frame = s_speed.index == kFast ? 2 : 2048;
  return ContinueAt(site, s_letters.count < letters_a_frame ? kNextLetter : kEndOfFrame);
}

void ZorTextOnMachineReady() {
  LoadChoice(s_speed);
  if (!ZorArmSite(kGlyphSite, true))
    std::fprintf(stderr,
                 "[text] no mod_hook at $%06X in this build; text speed is the game's own\n",
                 kGlyphSite);
  AddChoiceRow(s_speed);
}
