// The function differential tester: KORVANE_FUNCDIFF=<addresses>.
//
// At a chosen frame it freezes the machine and runs each of those routines many times, interpreted
// and compiled, from seeded random entry states. It prints what differs, narrows a failure down to
// the callee that causes it, and ends the process: 0 all clean, 1 a target failed or cannot be
// tested, 2 the tester cannot run.
#pragma once

// Once at the start of every frame. Returns unless this is the chosen one.
void aot_funcdiff_frame();
