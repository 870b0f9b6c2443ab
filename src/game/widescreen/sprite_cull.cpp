/*
 * Replaces the outcome of three of the game's visibility tests while margins are open, using the
 * side that WidenSpriteCull last stored.
 */
#include "game/widescreen/sprite_cull.h"

#include "execution/program/hooks.h"
#include "game/feature.h"
#include "game/widescreen/world_map.h"
#include "util/switches.h"

namespace {

constexpr uint32_t kSites[] = {0x80C6EE, 0x80C71E, 0x82A3B2};
constexpr int kSlack = 64, kWindow = 384;
constexpr int kWorldMask = 0x1FFF;

int s_cull_side = 0;

// The direct page is the object's record.
uint32_t CullObject(const CpuState* cpu, uint32_t site, int y_mask) {
  constexpr uint16_t kObjectX = 6, kObjectY = 9;
  constexpr uint16_t kInWindow = 0xC712, kCulled = 0xC719;
  if (s_cull_side == 0) return 0;
  const Point camera = CameraOf(kPrimaryLayerRecord);
  // Adding the left allowance before masking lets one comparison test both edges: with a side of
  // 40, an object 104 pixels left of the camera gives 0 and stays, while one at 105 wraps to 8191
  // and is culled.
  const int x = (WramWord(cpu->D + kObjectX) - camera.x + kSlack + s_cull_side) & kWorldMask;
  const int y = (WramWord(cpu->D + kObjectY) - camera.y + kSlack) & y_mask;
  return ContinueAt(site, x < kWindow + 2 * s_cull_side && y < kWindow ? kInWindow : kCulled);
}

}  // namespace

uint32_t ZorWsCull(CpuState* cpu, uint32_t site) { return CullObject(cpu, site, kWorldMask); }
uint32_t ZorWsCull2(CpuState* cpu, uint32_t site) { return CullObject(cpu, site, 0xFFFF); }

uint32_t ZorWsCullRight(CpuState* cpu, uint32_t site) {
  constexpr uint16_t kDraw = 0xA3B7, kSkip = 0xA3CD;
  if (s_cull_side == 0) return 0;
  return ContinueAt(site, cpu->A < kWindow - kSlack + s_cull_side ? kDraw : kSkip);
}

void WidenSpriteCull(int side) {
  static const bool off = SwitchSet("ZOR_WS_CULL_OFF");
  if (off) return;
  // Sites are armed or disarmed only when the side turns from or to 0; another width just changes
  // the number that the hooks read.
  if ((side != 0) != (s_cull_side != 0))
    for (const uint32_t site : kSites) ZorArmSite(site, side != 0);
  s_cull_side = side;
}
