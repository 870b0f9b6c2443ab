/*
 * Carries out reads and writes of the CPU's own registers and of the B bus, and routes any 24-bit
 * address to whatever answers there. snes_read() and snes_write() choose between work RAM, a
 * register block and the cartridge, and hand registers on to snes_readReg(), snes_writeReg() and
 * the B-bus pair. The state lives in the Snes struct: the multiplier and divider advance lazily,
 * when an access catches them up, while an interrupt or timer write compares the IRQ condition
 * before and after itself. snes_status_turns_after() predicts when the bits that ReadHvbJoy()
 * reports can change, so its edges have to match the ones used there.
 */
#include "machine/bus/registers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "apu/msu1.h"
#include "execution/bridge/bridge.h"
#include "machine/beam/beam_internal.h"
#include "machine/beam/beam_timing.h"
#include "machine/bus/apu_ports.h"
#include "machine/bus/bus.h"
#include "machine/cart/cart_chip.h"
#include "machine/dma/dma.h"
#include "machine/pads/joypad.h"
#include "machine/snapshot/guest_scope.h"
#include "ppu/raster.h"
#include "ppu/write_log.h"
#include "util/switches.h"

void (*g_snes_late_nmi_hook)();

namespace {

// NMITIMEN
constexpr uint8_t kAutoJoypadEnable = 0x01, kHIrqEnable = 0x10, kVIrqEnable = 0x20,
                  kNmiEnable = 0x80;
// RDNMI
constexpr uint8_t kNmiFlag = 0x80, kCpuVersion = 0x02;
// TIMEUP
constexpr uint8_t kIrqFlag = 0x80;
// HVBJOY
constexpr uint8_t kAutoJoypadBusy = 0x01, kHblank = 0x40, kVblank = 0x80;
// WRIO
constexpr uint8_t kCounterLatchPin = 0x80;

// Master clocks into an instruction at which an access of unknown timing is taken to happen.
constexpr uint32_t kDefaultLead = 20;
// The H/V comparator's result takes this long to reach the CPU.
constexpr uint32_t kIrqDelay = 10;
// A product of 8 steps takes 48 clocks and a quotient of 16 steps takes 96.
constexpr uint32_t kAluStepClocks = 6;

// Null until a hook is installed. While it is set, snes_writeWmDataBlock() gives up its block copy
// so that each byte is reported.
WramWriteLogHook s_wram_write_log_hook;

uint16_t WithLowByte(uint16_t word, uint8_t low) { return (word & 0xFF00) | low; }
uint16_t WithHighByte(uint16_t word, uint8_t high) {
  return static_cast<uint16_t>(high << 8 | (word & 0xFF));
}

// The byte is stored before the hook runs, so a hook that looks at work RAM finds the new value
// there.
void WriteWram(Snes* snes, uint32_t offset, uint8_t value, const char* via) {
  snes->wram[offset] = value;
  if (s_wram_write_log_hook) s_wram_write_log_hook(offset, value, via);
}

// Reads and writes of WMDATA share this one address, and either kind moves it on by one. The
// modulo keeps it below kWramSize, which the direct indexing of wram relies on.
uint32_t TakeWramPortAddress(Snes* snes) {
  const uint32_t offset = snes->wram_port_addr;
  snes->wram_port_addr = (offset + 1) % kWramSize;
  return offset;
}

// --- The multiplier and divider, which produce one bit a step.

void RunAlu(Snes* snes, uint64_t steps) {
  // Multiplying 3 by 5 starts with quotient $0503 and operand 5: the two low set bits add 5 and
  // then 10, giving 15, and after eight shifts the quotient holds 5. Dividing 7 by 2 starts with
  // operand 2 << 16: only the last two steps subtract, 4 and then 2, leaving quotient 3 and
  // remainder 1. With a divisor of 0 every step subtracts nothing and sets a bit, so the quotient
  // is $FFFF and the remainder is the dividend.
  for (; steps > 0 && snes->alu_steps > 0; --steps, --snes->alu_steps) {
    if (snes->alu_op == AluOp::kMultiply) {
      if (snes->quotient & 1) snes->mul_result += static_cast<uint16_t>(snes->alu_operand);
      snes->quotient >>= 1;
      snes->alu_operand <<= 1;
    } else {
      snes->quotient = static_cast<uint16_t>(snes->quotient << 1);
      snes->alu_operand >>= 1;
      if (snes->alu_operand <= snes->mul_result) {
        snes->mul_result -= static_cast<uint16_t>(snes->alu_operand);
        snes->quotient |= 1;
      }
    }
  }
  // The operation is cleared only once no steps remain, since a partial run must resume with the
  // same kind of step.
  if (snes->alu_steps == 0) snes->alu_op = AluOp::kNone;
}

// With a known access time the steps are left for snes_alu_sync() to run as they fall due. Without
// one they all run now, so that any later read finds the finished result.
void StartAlu(Snes* snes, uint16_t reg, AluOp op, uint32_t operand) {
  snes->alu_op = op;
  snes->alu_operand = operand;
  snes->alu_steps = op == AluOp::kMultiply ? 8 : 16;
  if (snes_access_timed(reg))
    snes->alu_clock = g_cpu.master + snes_access_lead(reg, 0);
  else
    RunAlu(snes, snes->alu_steps);
}

void WriteMultiplier(Snes* snes, uint8_t value) {
  // Steps already due must run before the registers change. If some still remain, the old
  // operation goes on with the cleared result and the new factor starts nothing.
  snes_alu_sync(snes, Reg::kWrMpyB, true);
  snes->mul_result = 0;
  if (snes->alu_steps) return;
  snes->quotient = WithHighByte(snes->mul_a, value);
  StartAlu(snes, Reg::kWrMpyB, AluOp::kMultiply, value);
}

// The dividend is loaded into mul_result, where the remainder forms as the divisor is subtracted.
// This happens even while an operation is still running, although a new division starts only when
// none is.
void WriteDivisor(Snes* snes, uint8_t value) {
  snes_alu_sync(snes, Reg::kWrDivB, true);
  snes->mul_result = snes->dividend;
  if (!snes->alu_steps) StartAlu(snes, Reg::kWrDivB, AluOp::kDivide, uint32_t{value} << 16);
}

// The product and the remainder share mul_result, so the RDMPY pair returns whichever was computed
// last. Odd addresses give the high byte.
uint8_t ReadAlu(Snes* snes, uint16_t reg) {
  snes_alu_sync(snes, reg, false);
  const uint16_t word = reg <= Reg::kRdDivH ? snes->quotient : snes->mul_result;
  return static_cast<uint8_t>(reg & 1 ? word >> 8 : word);
}

// --- Status

uint8_t ReadNmiFlag(Snes* snes) {
  // Either flag reports the NMI, and the read clears both, so a second read straight after returns
  // only the version bits.
  const bool flag = snes->nmi_flag || snes->nmi_delivering;
  snes->nmi_flag = snes->nmi_delivering = 0;
  return (flag ? kNmiFlag : 0) | kCpuVersion;
}

uint8_t ReadTimeUp(Snes* snes) {
  // Within the first ten clocks after irq_time the read returns 0 and leaves the flag set, so the
  // interrupt is not lost and a later read can still acknowledge it. An irq_time of 0 skips this
  // check.
  if (!snes->irq_flag || (snes->irq_time && g_cpu.master < snes->irq_time + kIrqDelay)) return 0;
  snes->irq_flag = 0;  // Reading acknowledges the interrupt.
  return kIrqFlag;
}

// The busy bit rises half a 256-clock tick before the read itself begins.
bool AutoJoypadBusyAt(const Snes* snes, uint64_t clock, const BeamPosition& at) {
  if (!snes->autojoy_enabled || at.v < kVblankLine || at.v > kVblankLine + 5) return false;
  // Steps back from the access to the start of vertical blank, counting full-length lines.
  const uint64_t vblank_start = clock - at.h - (at.v - kVblankLine) * kLineClocks;
  const uint64_t point = vblank_start + beam_auto_joypad_point(vblank_start);
  // Enabling at or after the start point is too late for this field. With a point of 10000 the bit
  // is set from clock 9872 on; adding 128 to the clock, rather than subtracting it from the point,
  // keeps the unsigned arithmetic from wrapping.
  return snes->autojoy_enable_time < point && clock + 128 >= point &&
         clock < point + kAutoJoypadClocks;
}

uint8_t ReadHvbJoy(Snes* snes) {
  // A loop that polls from outside all timing would otherwise never see the beam move.
  if (!g_interp_apu_driving && !snes->paced_io) snes_advance_beam(snes, 64, false, nullptr);

  // These coarse values come from where the beam stopped last. The exact modes below replace them
  // with the beam's position at the access itself, which may be later and uses different
  // horizontal edges.
  bool vblank = snes->in_vblank || snes->vpos >= kVblankLine;
  bool hblank = snes->hpos >= 1024;
  bool busy = snes->autojoy_busy;
  const uint64_t clock = snes_access_clock(snes, snes_access_lead(Reg::kHvbJoy, kDefaultLead));
  const BeamPosition at = snes_beam_at_clock(snes, clock);
  if (snes_hblank_exact()) hblank = at.h < 4 || at.h >= 1096;
  if (snes_hvbjoy_exact()) {
    vblank = at.v >= kVblankLine;
    busy = AutoJoypadBusyAt(snes, clock, at);
  }
  return (vblank ? kVblank : 0) | (hblank ? kHblank : 0) | (busy ? kAutoJoypadBusy : 0);
}

// --- When the status bits can next turn

uint64_t LineStart(const Snes* snes) { return snes->beam_clock - snes->hpos; }

// The start of `line` from the beam's line on, or a clock before it in the next field: a field's
// lines may be short, so all of them there count as short.
uint64_t StartOfLine(const Snes* snes, uint32_t line) {
  // A line equal to the current one means the next field's, because its start in this field has
  // already been reached.
  const uint32_t now = snes->vpos;
  if (line > now) return LineStart(snes) + uint64_t{line - now} * kLineClocks;
  return LineStart(snes) + uint64_t{kFieldLines - now + line} * kShortLineClocks;
}

uint64_t VblankTurns(const Snes* snes) {
  return StartOfLine(snes, snes->vpos < kVblankLine ? kVblankLine : 0);
}

uint64_t HblankTurnsAfter(const Snes* snes, uint64_t from) {
  // By either model: h < 4 or h >= 1096, or hpos >= 1024.
  constexpr uint32_t kEdges[] = {4, 1024, 1096};
  // For a line that starts at clock 10000 and a `from` of 10500, the edge at 10004 has passed and
  // the answer is 11024. Once all three edges have passed, the answer is the earliest possible
  // start of the next line.
  const uint64_t line = LineStart(snes);
  uint64_t turn = line + kShortLineClocks;
  for (const uint32_t edge : kEdges)
    if (line + edge > from) turn = std::min(turn, line + edge);
  return turn;
}

uint64_t AutoJoypadTurnsAfter(const Snes* snes, uint64_t from) {
  if (!snes_hvbjoy_exact()) {
    // In this model autojoy_busy counts the clocks left from the beam's position, so the sum is
    // when the bit falls.
    if (snes->autojoy_busy) return snes->beam_clock + snes->autojoy_busy;
    return snes->autojoy_enabled ? StartOfLine(snes, kVblankLine) : kNever;
  }
  if (!snes->autojoy_enabled) return kNever;
  const uint32_t v = snes->vpos;
  // Reaches one line further than AutoJoypadBusyAt() accepts. On these lines the edges belong to
  // the vertical blank in progress; on any other line they belong to the next one.
  const bool in_reach = v >= kVblankLine && v <= kVblankLine + 6;
  const uint64_t vblank_start = in_reach ? LineStart(snes) - uint64_t{v - kVblankLine} * kLineClocks
                                         : StartOfLine(snes, kVblankLine);
  const uint64_t point = vblank_start + beam_auto_joypad_point(vblank_start);
  // The same rise and fall that AutoJoypadBusyAt() tests, in rising order, so the first one beyond
  // `from` is the nearest.
  for (const uint64_t edge : {point - 128, point + kAutoJoypadClocks})
    if (edge > from) return edge;
  return StartOfLine(snes, kVblankLine);
}

// The bits that a read drives; the rest keep what was on the bus.
uint8_t DrivenBits(uint16_t addr) {
  // RDNMI leaves bits 4 to 6 to the bus. An address with no readable register drives nothing, so
  // its read returns the bus value whole.
  switch (addr) {
    case Reg::kJoySer0: return 0x03;
    case Reg::kJoySer1: return 0x1F;
    case Reg::kRdNmi: return 0x8F;
    case Reg::kTimeUp: return kIrqFlag;
    case Reg::kHvbJoy: return kVblank | kHblank | kAutoJoypadBusy;
    default: return addr >= Reg::kRdIo && addr <= Reg::kJoy4H ? 0xFF : 0;
  }
}

// --- Interrupt control

bool IrqCondition(const Snes* snes, const IrqTimer& timer, uint64_t clock) {
  if (!timer.enabled()) return false;
  // The comparator's result arrives ten clocks late, so what the CPU sees at `clock` is decided by
  // where the beam was ten clocks earlier.
  const BeamPosition at = snes_beam_at_clock(snes, clock - kIrqDelay);
  if (timer.spills_to(snes, at.v, at.h, snes->field_odd)) return true;
  return timer.wants_line(at.v) && (!timer.h_enabled || at.h == timer.point()) &&
         !IrqTimer::IsLastDot(at.v, at.h);
}

// The IRQ fires on the comparator's rising edge, so a write can raise it as well as the beam can.
void LatchIrqIfNewlyTrue(Snes* snes, const IrqTimer& before, uint64_t clock) {
  // An IRQ that is already pending is not latched again. `before` has to be captured before the
  // registers change, or both conditions would be equal and no edge would be found.
  if (snes->irq_flag || g_beam.raster_irq_off) return;
  if (!IrqCondition(snes, before, clock) && IrqCondition(snes, IrqTimer::Of(snes), clock))
    beam_latch_irq(snes, clock - kIrqDelay);
}

void TraceInterruptEnable(uint8_t value) {
  // The budget is set on the first call and covers the whole process: 20 lines with the switch on,
  // none with it off.
  static int lines_left = SwitchOn("KORVANE_REG_TRACE") ? 20 : 0;
  if (lines_left == 0) return;
  --lines_left;
  std::fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value, value >> 7,
               value >> 4 & 1, value >> 5 & 1, value & 1);
}

// The old timer settings and the NMI edge are taken first, because the assignments below overwrite
// what they depend on. For the final check, hpos 100 gives a tick two clocks on, at 102, while
// hpos 102 is already on a tick and waits four clocks for the next.
void WriteInterruptEnable(Snes* snes, uint8_t value) {
  const IrqTimer before = IrqTimer::Of(snes);
  const bool nmi_turned_on = !snes->nmi_enabled && (value & kNmiEnable);
  // The enable time is recorded only when the bit goes from 0 to 1. Writing 1 again keeps the
  // earlier time, so a game that rewrites NMITIMEN during vertical blank does not cancel the busy
  // period.
  if (!(value & kAutoJoypadEnable))
    snes->autojoy_busy = 0;
  else if (!snes->autojoy_enabled)
    snes->autojoy_enable_time = g_cpu.master + snes_access_lead(Reg::kNmiTimEn, kDefaultLead);

  snes->autojoy_enabled = (value & kAutoJoypadEnable) != 0;
  snes->h_irq_enabled = (value & kHIrqEnable) != 0;
  snes->v_irq_enabled = (value & kVIrqEnable) != 0;
  snes->nmi_enabled = (value & kNmiEnable) != 0;
  TraceInterruptEnable(value);

  // Runs after nmi_enabled is updated. If RDNMI was read beforehand, nmi_flag is clear and the
  // hook is not called.
  if (nmi_turned_on && snes->nmi_flag && g_snes_late_nmi_hook) g_snes_late_nmi_hook();
  // Once no timer is enabled, a pending IRQ is withdrawn as well.
  if (!IrqTimer::Of(snes).enabled()) snes->irq_flag = 0;
  // The enables take effect at the comparator's next tick, two clocks into a dot.
  LatchIrqIfNewlyTrue(snes, before, snes->beam_clock + 4 - (snes->hpos + 2) % 4);
}

void WriteTimer(Snes* snes, uint16_t addr, uint8_t value) {
  const IrqTimer before = IrqTimer::Of(snes);
  uint16_t& timer = addr <= Reg::kHTimeH ? snes->h_timer : snes->v_timer;
  const bool low = addr == Reg::kHTimeL || addr == Reg::kVTimeL;
  // The timers are nine bits wide, so only bit 0 of a high byte counts: $FF written over a low
  // byte of $50 gives $0150.
  timer = low ? WithLowByte(timer, value) : WithHighByte(timer, value & 1);

  // Counts the writes that ask for a line the beam has already passed in this field, and keeps the
  // last such value and line.
  if (addr == Reg::kVTimeL && snes->v_irq_enabled && snes->vpos <= kLastVisibleLine &&
      timer < snes->vpos) {
    ++snes->vtimer_behind_count;
    snes->vtimer_behind_value = timer;
    snes->vtimer_behind_line = snes->vpos;
  }
  LatchIrqIfNewlyTrue(snes, before, snes->beam_clock);
}

void WriteIoPort(Snes* snes, uint8_t value) {
  const bool pin = value & kCounterLatchPin;
  // A fall of bit 7 latches the PPU's H/V counters, as a read of SLHV does, and the value read is
  // dropped. Writing $FF and then $7F latches once; a second $7F does not, because wrio_bit7
  // remembers the level.
  if (snes->wrio_bit7 && !pin) ppu_read(snes->ppu, Reg::kSlhv & 0xFF);
  snes->wrio_bit7 = pin;
  joypad_write_iobit(value);
}

void WriteHdmaEnable(Snes* snes, uint8_t value) {
  g_korvane_last_hdmaen = value;
  ppu_wlog_note_reg(Reg::kHdmaEn, value);
  ppu_rasterRecord(kRasterHdmaEnable, snes->vpos, value);
  dma_startDma(snes->dma, value, true);
}

}  // namespace

void snes_set_wram_write_log_hook(WramWriteLogHook hook) { s_wram_write_log_hook = hook; }

void snes_alu_sync(Snes* snes, uint16_t reg, bool is_write) {
  if (snes->alu_steps == 0) return;
  const uint64_t clock = g_cpu.master + snes_access_lead(reg, 0);
  // If the access has no known time, or seems to come before the last step taken, the operation is
  // simply finished. This also keeps the subtraction below from wrapping.
  if (!snes_access_timed(reg) || clock < snes->alu_clock) return RunAlu(snes, snes->alu_steps);

  // With alu_clock at 1000, a read at 1032 has five whole steps behind it and runs four. The clock
  // then moves to 1024, by whole steps only, so the leftover clocks count towards the next access.
  uint64_t due = (clock - snes->alu_clock) / kAluStepClocks;
  if (!is_write && due > 0) --due;  // A read sees the result from before its own cycle's step.
  due = std::min<uint64_t>(due, snes->alu_steps);
  snes->alu_clock += due * kAluStepClocks;
  RunAlu(snes, due);
}

bool snes_irq_condition(const Snes* snes, bool h_enabled, bool v_enabled, uint16_t htime,
                        uint16_t vtime, uint64_t clock) {
  return IrqCondition(snes, {h_enabled, v_enabled, htime, vtime}, clock);
}

uint8_t snes_readReg(Snes* snes, uint16_t addr) {
  // Needed here as well as in BeginAccess(), because snes_read() reaches this point without
  // passing through it.
  if (snes_reg_feeds_horizon(addr, false)) snes_timing_horizon_invalidate();
  switch (addr) {
    case Reg::kJoySer0: return joypad_read_port(snes, 0);
    case Reg::kJoySer1: return joypad_read_port(snes, 1) | 0x1C;  // Three pins are tied high.
    case Reg::kRdNmi: return ReadNmiFlag(snes);
    case Reg::kTimeUp: return ReadTimeUp(snes);
    case Reg::kHvbJoy: return ReadHvbJoy(snes);
    case Reg::kRdIo: return joypad_read_iobit();
    case Reg::kRdDivL:
    case Reg::kRdDivH:
    case Reg::kRdMpyL:
    case Reg::kRdMpyH: return ReadAlu(snes, addr);
    default: return joypad_auto_read_reg_addr(snes, addr);
  }
}

// The answer may be too early, which costs the caller only another look, but one that is too late
// would hide a change. When several bits are asked for, the earliest turn wins.
uint64_t snes_status_turns_after(const Snes* snes, uint16_t reg, uint64_t from, uint8_t bits) {
  const uint64_t line = LineStart(snes);
  if (from < line) return line;
  // The version bits are constant, so only the NMI flag has a turn to wait for.
  if (reg == Reg::kRdNmi) return bits & kNmiFlag ? VblankTurns(snes) : kNever;
  uint64_t turn = kNever;
  if (bits & kHblank) turn = std::min(turn, HblankTurnsAfter(snes, from));
  if (bits & kVblank) turn = std::min(turn, VblankTurns(snes));
  if (bits & kAutoJoypadBusy) turn = std::min(turn, AutoJoypadTurnsAfter(snes, from));
  return turn;
}

uint8_t snes_reg_driven_bits(uint16_t addr) { return DrivenBits(addr); }

uint8_t snes_readRegOpenBus(Snes* snes, uint16_t addr, uint8_t open_bus) {
  const uint8_t driven = DrivenBits(addr);
  // With the NMI flag set and $42 on the bus, RDNMI gives $82 from the register and $40 from the
  // bus, so $C2. The register is read even when it drives no bits.
  return static_cast<uint8_t>((snes_readReg(snes, addr) & driven) | (open_bus & ~driven));
}

void snes_writeReg(Snes* snes, uint16_t addr, uint8_t value) {
  if (snes_reg_feeds_horizon(addr, true)) snes_timing_horizon_invalidate();
  // Addresses without a case, the read-only registers among them, ignore the write. WriteReg()
  // handles MEMSEL itself and does not pass it on to here.
  switch (addr) {
    case Reg::kJoySer0: return joypad_write_strobe(snes, value);
    case Reg::kNmiTimEn: return WriteInterruptEnable(snes, value);
    case Reg::kWrIo: return WriteIoPort(snes, value);
    // The first factor and the dividend are only stored. The write to WRMPYB or WRDIVB picks them
    // up and starts the work, so they have to be in place by then.
    case Reg::kWrMpyA: snes->mul_a = value; return;
    case Reg::kWrMpyB: return WriteMultiplier(snes, value);
    case Reg::kWrDivL: snes->dividend = WithLowByte(snes->dividend, value); return;
    case Reg::kWrDivH: snes->dividend = WithHighByte(snes->dividend, value); return;
    case Reg::kWrDivB: return WriteDivisor(snes, value);
    case Reg::kHTimeL:
    case Reg::kHTimeH:
    case Reg::kVTimeL:
    case Reg::kVTimeH: return WriteTimer(snes, addr, value);
    case Reg::kMdmaEn: return dma_runGeneral(snes->dma, value);
    case Reg::kHdmaEn: return WriteHdmaEnable(snes, value);
  }
}

uint8_t snes_readBBus(Snes* snes, uint8_t reg) {
  const uint16_t addr = Reg::kBBus | reg;
  if (is_ppu_register(addr)) {
    // The PPU is read even for a register that drives nothing, so any side effect still happens
    // before the open-bus value is returned.
    const uint8_t value = ppu_read(snes->ppu, reg);
    return ppu_reg_drives_bus(reg) ? value : g_cpu.open_bus;
  }
  if (bus_is_apu_port(addr)) return RtlApuRead(addr);
  return addr == Reg::kWmData ? snes->wram[TakeWramPortAddress(snes)] : 0;
}

void snes_writeBBus(Snes* snes, uint8_t reg, uint8_t value) {
  const uint16_t addr = Reg::kBBus | reg;
  if (is_ppu_register(addr)) return ppu_write(snes->ppu, reg, value);
  if (bus_is_apu_port(addr)) return RtlApuWrite(addr, value);
  if (addr == Reg::kWmData) return WriteWram(snes, TakeWramPortAddress(snes), value, "wmdata");
  // Only the three address bytes are left by now, at shifts of 0, 8 and 16. Work RAM is 128 KB, so
  // the modulo keeps 17 bits: with the address at $01234, writing $FF to WMADDH gives $11234.
  if (addr > Reg::kWmAddH) return;
  const int shift = 8 * (addr - Reg::kWmAddL);
  snes->wram_port_addr =
      ((snes->wram_port_addr & ~(0xFFu << shift)) | uint32_t{value} << shift) % kWramSize;
}

void snes_writeWmDataBlock(Snes* snes, std::span<const uint8_t> bytes) {
  if (s_wram_write_log_hook) {
    for (const uint8_t byte : bytes) snes_writeBBus(snes, Reg::kWmData & 0xFF, byte);
    return;
  }
  // Five bytes from $1FFFE go in as two and then three, leaving the port at 3. The address is
  // always below kWramSize, so each pass copies at least one byte and the loop ends.
  while (!bytes.empty()) {  // The port's address wraps at the end of work RAM.
    const uint32_t offset = snes->wram_port_addr;
    const size_t count = std::min<size_t>(bytes.size(), kWramSize - offset);
    std::memcpy(snes->wram + offset, bytes.data(), count);
    snes->wram_port_addr = static_cast<uint32_t>((offset + count) % kWramSize);
    bytes = bytes.subspan(count);
  }
}

bool is_live_msu1_register(uint16_t addr) {
  return addr >= Reg::kMsu1First && addr <= Reg::kMsu1Last && msu1_enabled() &&
         !RtlGuestScopeActive();
}

uint8_t snes_read(Snes* snes, uint32_t addr24) {
  const auto bank = static_cast<uint8_t>(addr24 >> 16);
  const auto addr = static_cast<uint16_t>(addr24);
  // The shortcut is taken only for the global machine and a cartridge without a chip. A null
  // pointer means that the address needs the full routing below.
  if (snes == g_snes && !snes->cart->chip) {
    if (const uint8_t* byte = bus_plain_ptr(bank, addr)) [[likely]]
      return *byte;
  }
  // A negative offset means that the address is outside work RAM. The test comes before the
  // registers because system banks also contain a mirror of it.
  if (const int32_t offset = bus_wram_offset(bank, addr); offset >= 0) return snes->wram[offset];
  if (bus_is_system_bank(bank)) {
    if ((addr & 0xFF00) == Reg::kBBus) return snes_readBBus(snes, addr & 0xFF);
    if (is_joypad_port(addr) || is_cpu_register(addr)) return snes_readReg(snes, addr);
    if (is_dma_register(addr)) return dma_read(snes->dma, addr);
    // The MSU-1 sits on the A bus, where DMA reads its data port as the CPU does.
    if (is_live_msu1_register(addr)) return msu1_read(addr);
  }
  return cart_read(snes->cart, bank, addr);
}

void snes_write(Snes* snes, uint32_t addr24, uint8_t value) {
  const auto bank = static_cast<uint8_t>(addr24 >> 16);
  const auto addr = static_cast<uint16_t>(addr24);
  Cart* cart = snes->cart;
  if (const int32_t offset = bus_wram_offset(bank, addr); offset >= 0) {
    WriteWram(snes, offset, value, bus_is_system_bank(bank) ? "snes_write_mirror" : "snes_write");
  } else if (bus_is_system_bank(bank)) {
    if ((addr & 0xFF00) == Reg::kBBus) snes_writeBBus(snes, addr & 0xFF, value);
    if (addr == Reg::kJoySer0 || is_cpu_register(addr)) snes_writeReg(snes, addr, value);
    if (is_dma_register(addr)) {
      dma_write(snes->dma, addr, value);
      cart_note_dma_register(cart, addr, value);
    }
  }
  // Unlike a read, which stops at the first target, a write also goes to the cartridge after work
  // RAM or a register has taken it.
  cart_write(cart, bank, addr, value);
}
