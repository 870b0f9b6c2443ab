#include "host/battery_watch.h"

#include "host/game_host.h"
#include "host/host_state.h"
#include "machine/snapshot/saves.h"

bool WriteBatteryRam() { return (g_game->save_sram && !g_game->save_sram()) || RtlTryWriteSram(); }
