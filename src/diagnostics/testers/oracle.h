// The frame oracle checks compiled code against the interpreter while the game runs.
//
//   KORVANE_ORACLE_FRAMES=1   Every frame runs twice from one kept machine, interpreted and then as
//                             usual. A frame that differs is bisected to the routine that causes
//                             it.
//   KORVANE_ORACLE=1          Each call from the interpreter into compiled code runs twice.
//
// Results go to standard error and to a CSV file (KORVANE_ORACLE_OUT, by default oracle.csv).
#pragma once

#include "machine/frame/frame_driver.h"

// For g_frame_oracle. Also drives the function tester. True when it has run the frame itself.
bool aot_oracle_frame(const OracleFrameOps* ops);
