#include "game/teleport.h"

#include <cstdio>

#include "apu/audio_output.h"
#include "execution/program/hooks.h"
#include "game/feature.h"
#include "util/switches.h"

// A handler here runs only while its hook is armed, and that only when its switch is set.
namespace {

uint8_t s_formation, s_bg;
struct {
  unsigned map;
  int x, y, facing;
} s_target;

void ArmDoorHooks(bool armed) {
  for (const uint32_t site : {0x87AC2F, 0x87AC44, 0x87AC54, 0x87AC62}) ZorArmSite(site, armed);
}

void ArmOverride(const char* name, uint32_t site, uint8_t& id) {
  id = static_cast<uint8_t>(SwitchNumber(name, 0, 16));
  if (SwitchText(name)) ZorArmSite(site, true);
}

void ArmTeleport(const char* target) {
  auto& [map, x, y, facing] = s_target;
  if (std::sscanf(target, "%x,%d,%d,%d", &map, &x, &y, &facing) < 3) {
    std::fputs("[zor_tp] ZOR_TP wants MAP,X,Y[,FACING]\n", stderr);
    return;
  }
  ArmDoorHooks(true);
  std::fprintf(stderr, "[zor_tp] next door goes to map %X at %d,%d\n", map, x, y);
}

}  // namespace

uint32_t ZorTestFormation(CpuState* cpu, uint32_t) {
  std::fprintf(stderr, "[zor_test] formation %02X -> %02X\n", cpu->A & 0xFF, s_formation);
  cpu->A = WithLowByte(cpu->A, s_formation);
  return 0;
}

uint32_t ZorTestBattleBg(CpuState* cpu, uint32_t) {
  cpu->A = WithLowByte(cpu->A, s_bg);
  return 0;
}

uint32_t ZorTestMsgProbe(CpuState* cpu, uint32_t) {
  std::fprintf(stderr, "[zor_test] message path $80:BBDE, X=%04X\n", cpu->X);
  return 0;
}

uint32_t ZorTpMap(CpuState* cpu, uint32_t) {
  cpu->A = s_target.map & 0x7FFF;
  return 0;
}

// The hero stands in the middle of a 16-pixel square, near its lower edge.
uint32_t ZorTpX(CpuState* cpu, uint32_t) {
  cpu->A = (s_target.x & 0x7FF0) | 8;
  return 0;
}

uint32_t ZorTpY(CpuState* cpu, uint32_t) {
  cpu->A = (s_target.y & 0xFFF0) | 12;
  return 0;
}

uint32_t ZorTpFacing(CpuState* cpu, uint32_t) {
  cpu->A = WithLowByte(cpu->A, s_target.facing & 3);
  if (RtlSpeculativeFrame()) return 0;  // The real frame has yet to go through the door.
  ArmDoorHooks(false);
  std::fputs("[zor_tp] teleported\n", stderr);
  return 0;
}

void ZorTeleportOnMachineReady() {
  ArmOverride("ZOR_FORMATION", 0x94F2FC, s_formation);
  ArmOverride("ZOR_BATTLE_BG", 0x94ED23, s_bg);
  if (SwitchText("ZOR_MSG_PROBE")) ZorArmSite(0x80BBDE, true);
  if (const char* target = SwitchText("ZOR_TP")) ArmTeleport(target);
}
