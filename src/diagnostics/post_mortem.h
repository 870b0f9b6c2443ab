// last_run_report.json: how the last run ended, on which computer, in which guest state and
// routine, and where every thread stood.
//
// It is rewritten at every exit. After a crash or a fatal error a time-stamped copy is kept, and
// after a crash a minidump too.
#pragma once

#include "platform/crash.h"

// `reason` is "atexit", or for a crash "signal" or "seh"; the last comes with its fault.
void recomp_post_mortem_dump(const char* reason, const platform::Fault* fault);
