// The SA-1 on its cartridge, and in snapshots.
#include <algorithm>
#include <utility>

#include "coprocessors/sa1/sa1_internal.h"
#include "execution/interpreter/cpu_state.h"
#include "machine/snapshot/machine_stream.h"

namespace {

// Everything loaded that becomes a shift, an index or a loop bound.
void Confine(Sa1& chip) {
  Sa1Registers& regs = chip.regs;
  // WriteRegister keeps these ranges in normal running, but a loaded state bypasses it.
  regs.protected_area &= 0x0F;
  regs.conversion_width = std::min<uint8_t>(regs.conversion_width, 5);
  regs.conversion_depth = std::min<uint8_t>(regs.conversion_depth, 2);
  regs.reader_offset &= 7;
  regs.source &= kAddressMask;
  chip.cc2_line &= 15;
  // The longest line has 2048 clocks. A position past the end of a shorter line is dealt with by
  // AdvanceTimer.
  chip.h_counter &= 2047;
  chip.resume.recorded = std::min<uint8_t>(chip.resume.recorded, Sa1Resume::kMaxEvents);
  // A replay measures its offsets from the step's start, which must equal the clock because the
  // clock stands still until the step completes. A sleeping step leaves nothing to replay, and
  // with idle set sa1_sync would sleep instead of finishing the instruction.
  if (chip.resume.replay_pending) {
    chip.resume.start = chip.clock;
    chip.resume.idle = 0;
  }
  // This time is not in the snapshot, so the next sync simply tries again.
  chip.stalled_until = 0;
}

// The block begins, after the cartridge's bus address, and ends with a copy of the core.
bool CoresValid(const Cart*, ByteSpan blocks) {
  return std::ranges::all_of(
      std::array{blocks.subspan(sizeof(uint32_t)), blocks.last(sizeof(Interp816Registers))},
      [](ByteSpan bytes) {
        // Loads into a scratch core, so the running chip stays untouched if the state turns out to
        // be bad.
        Interp816Cpu core{};
        auto stream = MemorySaveLoadStream::Loading(bytes);
        interp816_saveload(&core, &stream);
        return !stream.failed;
      });
}

}  // namespace

Sa1* sa1_create(std::span<const uint8_t> rom, std::span<uint8_t> bwram) {
  auto* chip = new Sa1{rom, bwram};
  sa1_reset(chip);
  return chip;
}

void sa1_reset(Sa1* chip) {
  *chip = {chip->rom, chip->bwram};
  // The assignment above wiped the callbacks too. They must be back before RestartCore, which runs
  // the core's own reset.
  sa1::ConnectCore(*chip);
  sa1::RestartCore(*chip);
}

bool sa1_cpu_irq_pending(const Sa1* chip) {
  // Each of the two flags has its own enable bit, and a flag set while disabled raises the line
  // once it is enabled.
  const Sa1Registers& regs = chip->regs;
  return (regs.cpu_irq_enable && regs.cpu_irq_flag) ||
         (regs.cpu_conversion_irq_enable && regs.cpu_conversion_irq_flag);
}

void sa1_saveload(Sa1* chip, SaveLoadStream* stream) {
  Sa1Resume& resume = chip->resume;
  // The core must stay first and resume.core last, because CoresValid checks them at the two ends
  // of the block.
  interp816_saveload(&chip->core, stream);
  SaveLoadBlocks(stream, chip->regs, chip->iram, chip->clock, chip->instructions, chip->h_counter,
                 chip->v_counter, chip->cc2_line, chip->cc1_active, chip->open_bus,
                 chip->vector_mode, chip->extra_cycles, chip->cpu_bus_address);
  // These let an instruction that was cut off by the deadline go on after loading. The attempt
  // itself is left out, since AttemptStep builds it anew.
  SaveLoadBlocks(stream, resume.replay_pending, resume.interrupt_entry, resume.idle,
                 resume.vector_mode, resume.recorded, resume.start, resume.offsets,
                 resume.read_bytes, resume.decision, resume.decision_valid, resume.core);
  if (!stream->saving) Confine(*chip);
}

const CartChip kSa1Chip = {
    .destroy = [](Cart* cart) { delete std::exchange(cart->sa1, nullptr); },
    .reset = [](Cart* cart) { sa1_reset(cart->sa1); },
    .sync =
        [](Cart* cart, uint64_t clock) {
          // Set before the chip runs, because the SA-1's waits depend on which memory the S-CPU is
          // using.
          cart->sa1->cpu_bus_address = cart->last_bus_addr & kAddressMask;
          sa1_sync(cart->sa1, clock);
        },
    .read =
        [](Cart* cart, uint8_t bank, uint16_t addr, uint8_t open_bus) {
          return std::optional(sa1_cpu_read(cart->sa1, bank, addr, open_bus));
        },
    .write =
        [](Cart* cart, uint8_t bank, uint16_t addr, uint8_t value) {
          sa1_cpu_write(cart->sa1, bank, addr, value);
          return true;
        },
    .saveload =
        [](Cart* cart, SaveLoadStream* stream) {
          // These are the four bytes that CoresValid skips at the front.
          SaveLoadBlock(stream, cart->last_bus_addr);
          sa1_saveload(cart->sa1, stream);
        },
    .state_valid = CoresValid,
    .irq_pending = [](const Cart* cart) { return sa1_cpu_irq_pending(cart->sa1); },
    .rom_ptr = [](const Cart* cart, uint8_t bank,
                  uint16_t addr) { return sa1_cpu_memory_ptr(cart->sa1, bank, addr); },
};
