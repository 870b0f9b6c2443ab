/*
 * Applies four menu settings to the game's random battles and their rewards through hook handlers.
 * At start-up the hooks are armed and the settings are loaded and put in the menu. From then on
 * the handlers read the live index, so a menu change acts the next time a hook runs. A handler
 * that returns 0 lets the game go on where it was; any other result is the address to go on from.
 */
#include <algorithm>
#include <cstdio>

#include "execution/program/hooks.h"
#include "game/comforts.h"
#include "game/feature.h"

namespace {

constexpr uint32_t kSites[] = {0x8ADE1C, 0x8ADE99, 0x8ADEF8, 0x83CFFA, 0x83D057};
// Positions in the lists of names below, so reordering those lists changes what the handlers do.
constexpr int kEncountersOff = 1, kOriginalRate = 2;

ChoiceSetting s_encounters = {
    .tag = "assist",
    .file = "encounters.txt",
    .env = "ZOR_ENCOUNTERS",
    .label = "ENCOUNTERS",
    .help =
        "Off: no random battles, for when you just want to get somewhere. Boss and story battles "
        "still happen.",
    .names = {"on", "off"},
    .choices = {"ON", "OFF"}};

ChoiceSetting s_rate = {
    .tag = "assist",
    .file = "encounter_rate.txt",
    .env = "ZOR_ENCOUNTER_RATE",
    .label = "ENCOUNTER RATE",
    .help =
        "How often random battles come. 1X is the original. The first 9 steps after a battle "
        "stay safe.",
    .names = {"0.25", "0.5", "1", "2", "4", "8", "16"},
    .choices = {"1/4X", "1/2X", "1X", "2X", "4X", "8X", "16X"},
    .index = kOriginalRate};

// A name's position is also its shift count in MultiplyReward, so the values must stay successive
// powers of two from 1.
ChoiceSetting Multiplier(const char* file, const char* env, const char* label, const char* help) {
  return {"assist",
          file,
          env,
          label,
          help,
          {"1", "2", "4", "8", "16"},
          {"1X", "2X", "4X", "8X", "16X"}};
}

ChoiceSetting s_exp =
    Multiplier("exp.txt", "ZOR_EXP", "EXP",
               "Multiplies the EXP from every battle. The game still caps a battle at 9999.");
ChoiceSetting s_gold =
    Multiplier("gold.txt", "ZOR_GOLD", "GOLD",
               "Multiplies the gold from every battle. The game still caps a battle at 9999.");

uint32_t MultiplyReward(CpuState* cpu, const ChoiceSetting& multiplier) {
  constexpr int kLargestReward = 9999;
  // The shift is done in int, so it cannot wrap at 16 bits before the cap: 700 at 16X is 700 << 4
  // = 11200, stored as 9999.
  cpu->X = std::min(cpu->X << multiplier.index, kLargestReward);
  return 0;
}

}  // namespace

uint32_t ZorEncounterCheck(CpuState*, uint32_t site) {
  constexpr uint16_t kNoBattle = 0xDE6C;
  return s_encounters.index == kEncountersOff ? ContinueAt(site, kNoBattle) : 0;
}

uint32_t ZorEncounterRoll(CpuState* cpu, uint32_t) {
  constexpr int kLargestRoll = 63;
  if (s_rate.index == kOriginalRate) return 0;
  // The shift counts in quarters, and adding 2 rounds to the nearest whole. A low byte of 5 gives
  // (5 + 2) / 4 = 1 at 1/4X; at 16X it gives (320 + 2) / 4 = 80, cut to 63.
  const int quarters = (cpu->A & 0xFF) << s_rate.index;
  cpu->A = WithLowByte(cpu->A, std::min((quarters + 2) / 4, kLargestRoll));
  return 0;
}

uint32_t ZorGoldReward(CpuState* cpu, uint32_t) { return MultiplyReward(cpu, s_gold); }
uint32_t ZorExpReward(CpuState* cpu, uint32_t) { return MultiplyReward(cpu, s_exp); }

void ZorAssistOnMachineReady() {
  for (const uint32_t site : kSites)
    if (!ZorArmSite(site, true))
      std::fprintf(stderr, "[assist] no mod_hook at $%06X in this build\n", site);
  for (ChoiceSetting* option : {&s_encounters, &s_rate, &s_exp, &s_gold}) {
    LoadChoice(*option);
    AddChoiceRow(*option);
  }
}
