// Start-up, as a list of stages that desktop_main.cpp runs in order. Each leaves breadcrumbs, so
// that a crash report shows how far it came. Internal to host/.
#pragma once

#include <optional>
#include <span>

#include "host/host_args.h"
#include "host/rom_search.h"
#include "util/bytes.h"

enum ExitCode {
  kExitSuccess = 0,
  kExitFailure = 1,
  kExitBadUsage = 2,
  kExitScriptedRunFailed = 3,
  kExitPadSelftestFailed = 4,
};

// What the stages hand on to each other.
struct Launch {
  CommandLine command_line;
  HostArgs args;
  std::span<const RomCatalogEntry> catalog;
  ResolvedRom rom;
  ByteArray image;
};

// A stage that returns an exit code ends the run with it.
using StageResult = std::optional<ExitCode>;
inline constexpr std::nullopt_t kContinue = std::nullopt;

StageResult AdoptGame(Launch& launch);
StageResult ParseCommandLine(Launch& launch);
StageResult AnchorDirectory(Launch& launch);
StageResult ReadConfiguration(Launch& launch);
StageResult StartMods(Launch& launch);
StageResult ResolveCartridge(Launch& launch);
StageResult StartSystem(Launch& launch);
StageResult LoadImage(Launch& launch);
StageResult BuildMachine(Launch& launch);
StageResult OpenDevices(Launch& launch);
StageResult RestoreProgress(Launch& launch);
StageResult PrepareRun(Launch& launch);
