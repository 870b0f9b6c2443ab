// Vellagrim as the rest of the program sees it: two constant records.
#pragma once

#include "host/game_host.h"
#include "machine/console/game_info.h"

extern const GameHost kGameHost;     // for the desktop host
extern const RtlGameInfo kGameInfo;  // for the console

// Places for a debugger's breakpoints; they do nothing.
void debug_on_block_enter();
void debug_on_wram_write_byte();
void debug_on_wram_write_word();
