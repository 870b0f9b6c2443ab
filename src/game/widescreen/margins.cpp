/*
 * Decides for each frame whether the camera can be placed on the game's map, and if so opens the
 * margins with what the map holds there. DecideMargins fills s_scene, has Prove compare the screen
 * with the map, and counts proven frames in s_streak. Once the streak is long enough, SetUpShadow
 * gives the shadow the cameras and the Provide callback, and OpenMargins widens the picture.
 * Provide answers from s_scene, so that has to be filled for the frame first. CloseMargins takes
 * the widening back.
 */
#include "game/widescreen/margins.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "game/feature.h"
#include "ppu/line_job.h"
#include "ppu/ws_shadow.h"
#include "util/switches.h"

namespace {

constexpr uint8_t kMapTilemap = 0x51, kSecondTilemap = 0x58;  // Values of BGnSC.
constexpr int kProbes = 40, kMissesToStart = 6, kMissesToGoOn = 12, kFramesToTrust = 2;
constexpr int kShadowBias = 0x20000;  // The shadow wants positions that are not negative.

int s_streak = 0;  // Proven frames in a row.

// What the provider needs of the frame being drawn.
struct {
  int primary = 0;
  std::optional<uint8_t> fill;  // The one chunk that all of BG2 is made of.
  std::array<Island, 2> islands;
} s_scene;

uint16_t RecordOf(int layer) {
  return layer == s_scene.primary ? kPrimaryLayerRecord : kSecondLayerRecord;
}

// The game's camera may be a frame ahead of the picture; the scroll registers have the low bits.
Point DeriveCamera(const PpuRegisters& regs, int layer) {
  // Picks the position nearest the game's camera that has the register's low bits: nine across,
  // eight down. A camera x of 1000 with a scroll of 490 differs by -510, which wraps to 2, and
  // gives 1002.
  const Point camera = CameraOf(RecordOf(layer));
  return {camera.x + (((regs.hofs[layer] - camera.x + 256) & 511) - 256),
          camera.y + static_cast<int8_t>(regs.vofs[layer] - camera.y)};
}

bool OnEitherScreen(const PpuRegisters& regs, int layer) {
  return (regs.tm | regs.ts) >> layer & 1;
}

bool ShowsField(const PpuRegisters& regs) {
  // The mask accepts 0x59 as well as 0x58: the lowest bit of BGnSC says whether the layer is two
  // screens wide.
  const bool usual_layout = regs.bgsc[0] == kMapTilemap && (regs.bgsc[1] & 0xFE) == kSecondTilemap;
  return GameIsOnField() && regs.mode() == 1 && !regs.forced_blank() &&
         (s_scene.primary == kLayerBg2 || usual_layout) && OnEitherScreen(regs, s_scene.primary);
}

// One place in the game has a backdrop of four like chunks, which its camera circles in.
std::optional<uint8_t> FillChunk(const PpuRegisters& regs) {
  constexpr Point kCorner = {0x0E00, 0x2E00};
  static const bool wanted = SwitchOn("ZOR_WS_FILL", true);
  if (!wanted || s_scene.primary != kLayerBg1 || OnWorldMap()) return std::nullopt;
  const Point camera = DeriveCamera(regs, kLayerBg2);
  if (camera.x < kCorner.x || camera.x > kCorner.x + 0x100 || camera.y < kCorner.y ||
      camera.y > kCorner.y + 0x120)
    return std::nullopt;
  // Visits the chunks to the right, below and diagonally below. One that differs rules out a
  // single chunk for the whole layer.
  for (int i = 1; i < 4; ++i)
    if (ChunkAt({kCorner.x + i % 2 * 256, kCorner.y + i / 2 * 256}) != ChunkAt(kCorner))
      return std::nullopt;
  return ChunkAt(kCorner);
}

uint16_t MapEntry(int layer, Point position) {
  const uint8_t chunk = ChunkAt(position);
  // The world map repeats every 8192 pixels, so -8 becomes 8184. ChunkAt has been given the
  // position as it came.
  if (OnWorldMap()) position = {position.x & 0x1FFF, position.y & 0x1FFF};
  return EntryAs(RecordOf(layer), position, chunk);
}

struct Proof {
  // A layer that is not probed keeps all 40 misses, above both limits, and so never passes.
  int misses = kProbes;
  bool varied = false;  // A blank screen agrees with almost any camera.
};

Proof Prove(const Ppu& ppu, Margins& margins, int layer) {
  const Point camera = margins.cameras[layer] = DeriveCamera(ppu.regs, layer);
  Proof proof = {0, false};
  uint16_t first = 0;
  for (int i = 0; i < kProbes; ++i) {
    // Five rows of eight probes, 32 pixels apart across and 40 down, with every other row shifted
    // by 16. Probe 9 lands at x = 4 + 32 + 16 = 52, y = 60.
    const Point screen = {4 + i % 8 * 32 + (i & 8) * 2, 20 + i / 8 * 40};
    const Point world = {camera.x + screen.x, camera.y + screen.y};
    const uint16_t shown = EntryOnScreen(ppu, margins, layer, screen);
    if (i == 0) first = shown;
    proof.varied |= shown != first;
    // A patch goes before the map, as in Answer; otherwise patched places would count as misses.
    proof.misses += shown != Patch(layer, world).value_or(MapEntry(layer, world));
  }
  return proof;
}

bool Convincing(const Proof& proof) {
  // To start, a frame may miss 6 of 40 and must show varied entries. A running streak bears 12
  // misses and a plain screen, so a short disturbance does not close the margins.
  return s_streak > 0 ? proof.misses <= kMissesToGoOn
                      : proof.misses <= kMissesToStart && proof.varied;
}

// Tries the sources in order: the one chunk of BG2, a patch, the map, and last an entry from chunk
// 0. Only a patch or the map counts as exact. Each path writes *entry, which EntryInWorld needs,
// as it passes a variable without a value.
WsAnswer Answer(int layer, Point position, uint16_t* entry) {
  if (layer == kLayerBg2 && s_scene.fill) {
    *entry = EntryAs(RecordOf(layer), {position.x & 0xF8, position.y & 0xF8}, *s_scene.fill);
    return kWsFiller;
  }
  if (const auto overlay = Patch(layer, position)) {
    *entry = *overlay;
    return kWsExact;
  }
  if (OnWorldMap() || s_scene.islands[layer].Contains(position)) {
    *entry = MapEntry(layer, position);
    return kWsExact;
  }
  *entry = EntryAs(RecordOf(layer), {std::max(position.x, 0), std::max(position.y, 0)}, 0);
  return kWsFiller;
}

int Provide(uint64_t layer, int tile_x, int tile_y, uint16_t* entry) {
  // Takes off the bias that SetUpShadow adds. A position of -16 is 131056 with the bias, which is
  // tile 16382, and 16382 * 8 - 131072 is -16 again.
  return Answer(static_cast<int>(layer), {tile_x * 8 - kShadowBias, tile_y * 8 - kShadowBias},
                entry);
}

void SetUpShadow(const Ppu* ppu, const Margins& margins) {
  // DecideMargins sets second only when BG1 is the primary layer, so the loop stays within BG1 and
  // BG2.
  for (int layer = margins.primary; layer <= margins.primary + margins.second; ++layer) {
    const Point camera = margins.cameras[layer];
    // The island has to be moved before the shadow asks Provide, since Answer takes the map as
    // exact only inside it.
    if (!OnWorldMap()) s_scene.islands[layer].Follow(camera);
    WsShadowSetWorld(layer, camera.x + kShadowBias, camera.y + kShadowBias);
    WsShadowSetScroll(layer, margins.hofs[layer], margins.vofs[layer]);
    WsShadowSetWorldProvider(layer, Provide, layer, false);
    WsShadowSetBlankTile(layer, kWsNoBlankTile);
  }
  if (margins.fold) WsShadowSetPeriodicFold(kLayerBg2);
  WsShadowFrame(ppu);
}

// A sprite's nine bits of x cannot tell far right from far left. The game keeps its sprites within
// 64 pixels of the picture, and parks the unused ones farther out.
void HintSprites(Ppu* ppu) {
  constexpr int kReach = 64;
  SpriteBits left{}, right{};
  for (int i = 0; i < kPpuSpriteCount; ++i) {
    // High OAM has two bits a sprite, the lower being the ninth bit of x. Without it the sprite
    // starts within the picture and needs no hint.
    if (!(ppu->memory.high_oam[i / 4] >> 2 * (i % 4) & 1)) continue;
    const int beyond_picture = ppu->memory.oam[4 * i];
    // A low byte of 10 means x = 266, just past the right edge; 250 means -6, just past the left.
    // Those from 64 to 191 are parked and get no hint.
    if (beyond_picture < kReach) right[i / 8] |= 1 << i % 8;
    if (beyond_picture >= 256 - kReach) left[i / 8] |= 1 << i % 8;
  }
  PpuWsSetOamLeftHints(ppu, left.data());
  PpuWsSetOamRightHints(ppu, right.data());
  ppu->history_invalid = false;
}

void OpenMargins(Ppu* ppu, Margins& margins, bool with_bg2) {
  constexpr uint8_t kTextLayers = 1 << kLayerBg3 | 1 << kLayerBg4;
  margins.side = ppu->extra_space;
  PpuSetExtraSideSpace(ppu, margins.side, margins.side, 0);
  // The text layers are clamped in any case, BG2 unless the caller knows what belongs in its
  // margins.
  PpuSetWidescreenLayerClamp(ppu, kTextLayers | (with_bg2 ? 0 : 1 << kLayerBg2));
  HintSprites(ppu);
  ppu_renderRasterLine(ppu, 1);
}

void Log(const PpuRegisters& regs, const Margins& margins, const std::array<Proof, 2>& proofs) {
  constexpr int kQuietFrames = 120;
  static const int64_t level = SwitchNumber("ZOR_WS_LOG", 0);
  static bool was_rebuilt = false;
  static int quiet = 0;
  if (level < 1) return;
  const bool changed = std::exchange(was_rebuilt, margins.rebuilt) != margins.rebuilt;
  // Level 1 writes at a change and at the first of each 120 frames without one; level 2 writes
  // every frame.
  if (level < 2 && !changed && quiet++ % kQuietFrames != 0) return;
  std::fprintf(stderr,
               "[zor_ws] f=%d map=%X world=%d cam=%d,%d miss=%d/%d second=%d fold=%d streak=%d "
               "active=%d side=%d mode=%d ini=%02X bgsc=%02X/%02X tm=%02X/%02X\n",
               snes_frame_counter, MapNumber(), OnWorldMap(), margins.cameras[0].x,
               margins.cameras[0].y, proofs[0].misses, proofs[1].misses, margins.second,
               margins.fold, s_streak, margins.rebuilt, margins.rebuilt ? margins.side : 0,
               regs.mode(), regs.inidisp, regs.bgsc[0], regs.bgsc[1], regs.tm, regs.ts);
}

}  // namespace

void CloseMargins(Ppu* ppu) {
  static const bool audit = SwitchNumber("KORVANE_WS_AUDIT", 0) > 0;
  static int audited_map = -1;
  if (audit && std::exchange(audited_map, MapNumber()) != MapNumber()) WsShadowAuditBreak();
  WsShadowReset();
  PpuSetExtraSideSpace(ppu, 0, 0, 0);
  PpuWsSetOamLeftHints(ppu, nullptr);
  PpuWsSetOamRightHints(ppu, nullptr);
  ppu->history_invalid = true;
}

Margins DecideMargins(Ppu* ppu, bool battle) {
  const PpuRegisters& regs = ppu->regs;
  // The scrolls and tilemap registers are copied, so EntryOnScreen goes on reading the frame as it
  // was decided, even if the registers change later.
  Margins margins = {.primary = regs.bgsc[0] == kSecondTilemap && regs.bgsc[1] == kMapTilemap,
                     .brightness = regs.forced_blank() ? 0 : regs.brightness(),
                     .hofs = {regs.hofs[0], regs.hofs[1]},
                     .vofs = {regs.vofs[0], regs.vofs[1]},
                     .bgsc = {regs.bgsc[0], regs.bgsc[1]}};
  // FillChunk and RecordOf read this, so it is set before a camera is derived.
  s_scene.primary = margins.primary;
  s_scene.fill = FillChunk(regs);
  // BG2 is the main map, or is one screen wide and repeats by itself.
  const bool bg2_settled = margins.primary == kLayerBg2 || regs.bgsc[1] == kSecondTilemap;

  std::array<Proof, 2> proofs;
  // In battle or off the field nothing is probed, and the streak ends.
  if (ShowsField(regs) && !battle) proofs[0] = Prove(*ppu, margins, margins.primary);
  const bool proven = Convincing(proofs[0]);
  if (proven && !bg2_settled && OnEitherScreen(regs, kLayerBg2)) {
    // On the world map BG2 is folded and needs no proof. Elsewhere it is probed if its record is
    // not zero, and second stays false without a probe.
    margins.fold = OnWorldMap();
    if (!margins.fold && WramWord(kSecondLayerRecord)) proofs[1] = Prove(*ppu, margins, kLayerBg2);
    margins.second = proofs[1].misses <= kMissesToGoOn;
  }
  // Convincing has used the old value by now. The first proven frame makes it 1, the second 2,
  // which opens the margins; one unproven frame sets it back to 0.
  s_streak = proven ? s_streak + 1 : 0;
  margins.rebuilt = s_streak >= kFramesToTrust;

  if (margins.rebuilt) {
    SetUpShadow(ppu, margins);
    OpenMargins(ppu, margins, bg2_settled || margins.fold || margins.second);
  } else if (GameIsOnField() && regs.mode() == 7 && !regs.forced_blank() && !battle) {
    // Mode 7 gets its margins without proof or shadow, as ShowsField accepts only mode 1, and
    // rebuilt stays false.
    OpenMargins(ppu, margins, false);
  }
  Log(regs, margins, proofs);
  return margins;
}

// The next frame then has to meet the stricter limit, and a second one to follow it.
void ForgetMargins() { s_streak = 0; }

uint16_t EntryOnScreen(const Ppu& ppu, const Margins& margins, int layer, Point screen) {
  const int x = screen.x + margins.hofs[layer], y = screen.y + margins.vofs[layer];
  // Bit 8 of x selects the second page, 0x400 entries on, and the mask drops the size bits of
  // BGnSC. With 0x51, x = 300 and y = 20, the page is 0x5400 and the entry 0x5400 + 64 + 5.
  const int page = (margins.bgsc[layer] * 256 + (x & 0x100) * 4) & 0x7C00;
  return ppu.memory.vram[page + (y & 0xF8) * 4 + (x >> 3 & 31)];
}

uint16_t EntryInWorld(int layer, Point position) {
  uint16_t entry;
  Answer(layer, position, &entry);
  return entry;
}
