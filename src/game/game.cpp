/*
 * Plugs the game into the console runtime and the desktop host through two records of callbacks,
 * the host's pointing at the console's. The image must be identified in rom_loaded before the
 * translation goes in during init, and both must be done before machine_ready sets up the
 * features, because the later steps read what the earlier ones decided.
 */
#include "game/game.h"

#include <cstdio>

#include "achievements/achievements.h"
#include "apu/audio_output.h"
#include "execution/idle/idle_loops.h"
#include "game/comforts.h"
#include "game/language.h"
#include "game/music.h"
#include "game/playtest/playtest.h"
#include "game/rom_digests.h"
#include "game/teleport.h"
#include "game/widescreen/widescreen.h"
#include "machine/beam/apu_clock.h"
#include "machine/frame/frame_driver.h"

namespace {

// The loop in which the game waits for the next frame.
constexpr uint32_t kFrameWaitFirst = 0x8080AF;
constexpr uint32_t kFrameWaitLast = 0x8080D3;

void GameInitialize() {
  rtl_apu_master_clock();  // Has the switches read now, so that they cannot undo the next line.
  RtlApuUseMasterClock(true, 0);
  interp_bridge_set_idle_ff(true);
  snes_beam_frame_driver_set_native_pace_wait_pc(kFrameWaitFirst, kFrameWaitLast);
  ZorLangApply();
  ZorPlaytestInitialize();
}

int GameRunOneFrame() {
  // Run-ahead takes a speculative frame back, so the playtest step is kept for frames that stay.
  if (!RtlSpeculativeFrame()) ZorPlaytestBeforeFrame();
  return snes_beam_frame_driver_run_frame();
}

void GameDrawPpuFrame() {
  ZorWideDrawPpuFrame();
  ZorPlaytestAfterDraw();
}

void GameSessionReset() { snes_beam_frame_driver_reset(); }

void ZorOnMachineReady() {
  SnesRa_SetClientName("VellagrimRecomp");
  // The features are still set up on another image, since ZorArmSite then skips the arming and
  // reports success.
  if (!ZorImageIsTheGame())
    std::fputs("[game] not the game's image: its hook sites and operand overrides stay disarmed\n",
               stderr);
  // Language goes first: it adds the GAME row ahead of the other features' rows, and for a
  // translation it moves the save folder before they set up.
  ZorLangOnMachineReady();
  ZorMusicOnMachineReady();
  ZorTextOnMachineReady();
  ZorRunOnMachineReady();
  ZorWideOnMachineReady();
  ZorAssistOnMachineReady();
  ZorTeleportOnMachineReady();
}

}  // namespace

const RtlGameInfo kGameInfo = {
    .id = "vellagrim",
    .init = GameInitialize,
    .run_frame = GameRunOneFrame,
    .draw_ppu_frame = GameDrawPpuFrame,
    .save_prefix = "save",
    .state_save = snes_beam_frame_driver_state_save,
    .state_load = snes_beam_frame_driver_state_load,
    .state_loaded = snes_beam_frame_driver_state_loaded,
    .unused_reset = GameSessionReset,
    .session_reset = GameSessionReset,
    .state_identity = snes_beam_frame_driver_state_identity,
    .state_preflight = snes_beam_frame_driver_state_preflight,
};

const GameHost kGameHost = {
    .display_name = "Vellagrim",
    .window_title = "Vellagrim",
    .region = "USA",
    .rom_file_name = "Vellagrim (USA).sfc",
    .rom_sha256 = kRomSha256,
    .rom_crc32 = kRomCrc32,
    .target_id = "vellagrim-usa",
    .version = "0.1.0",
    .sram_path = "saves/save.srm",
    .game_info = &kGameInfo,
    .pad_seats = 1,
    .mod = ZorWideMod,
    .widescreen = true,
    .after_config = ZorWideAfterConfig,
    .rom_loaded = ZorLangOnRomLoaded,
    .prepare_frame = ZorWidePrepareFrame,
    .machine_ready = ZorOnMachineReady,
    .settings_menu = true,
};

void debug_on_block_enter() {}
void debug_on_wram_write_byte() {}
void debug_on_wram_write_word() {}
