// The four APU ports as the S-CPU sees them.
//
// The APU runs behind the CPU. A read first runs it up to the moment of the access; a write is
// queued with that moment and lands when the APU gets there. apu_clock.h says how the two clocks
// relate. Each access takes the audio lock; the _locked functions expect the caller to hold it.
#pragma once

#include <cstdint>

#include "machine/console/snes.h"

// `addr` is $2140-$217F.
uint8_t RtlApuRead(uint16_t addr);
void RtlApuWrite(uint16_t addr, uint8_t value);
// Two neighbouring ports under one hold of the lock.
uint16_t RtlApuReadWord(uint16_t addr);
// Master clocks by which the next writes lag when their timing is not known: the second byte of a
// word comes a bus cycle after the first.
void rtl_apu_set_access_delay(uint32_t clocks);

// Runs the APU up to the CPU, or up to the CPU's access of `addr`.
void rtl_sync_apu_to_cpu_locked();
void rtl_sync_apu_for_access_locked(uint16_t addr);
// Runs the APU up to what a port read at master clock `master` sees, in the master-clock model;
// in the others, up to the CPU.
void rtl_sync_apu_for_read_at_locked(uint64_t master);
// Runs the APU to the end of the frame that has just run.
void rtl_sync_apu_to_frame_boundary();

// Runs the APU ahead of the CPU, no further than a port read at master clock `until` would take it
// nor so far that it would no longer be tied to the CPU's clock, and only up to its next write to a
// port. Returns the first master clock at which a port read can see that write, or see beyond where
// the APU got to; `until` when that is later, 0 outside the master-clock model. The reads that
// the CPU makes meanwhile see what they would have seen anyway.
uint64_t rtl_apu_run_to_next_port_write(uint64_t until);

// In the master-clock model, the master clock at which the last read of the port at `addr` was
// made, which the APU was run up to; the run ahead's answer is in the same terms.
uint64_t rtl_apu_port_read_clock(uint16_t addr);

// In the master-clock model, the last APU cycle whose port writes a read made now can see.
uint64_t rtl_apu_read_last();
// The same for any master clock, and the APU cycle at which a write lands; both before the offset
// that ties them to the APU's own count.
uint64_t rtl_apu_read_cycle_of(uint64_t master);
uint64_t rtl_apu_write_cycle_of(uint64_t master);
// The first master clock whose read lands in `cycle` or later, before the offset.
uint64_t rtl_apu_first_clock_read_in(uint64_t cycle);

// Ties the APU's count to the master clock again, after a reset or a load has moved one of them.
void rtl_apu_retie_clocks();

// The catch-up model: add what is owed since the last call, and run up to 10,000 owed cycles.
void rtl_accumulate_apu_catchup();
void snes_catchupApu(Snes* snes);

// One line of KORVANE_PORT_LOG; `kind` is 'R' or 'W'.
void rtl_port_log_cpu(uint16_t addr, char kind, uint8_t value);
