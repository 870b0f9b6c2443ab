// The two ways in which a compiled instruction reaches memory.
//
// An instruction first finds a Place for each of its accesses, which changes nothing and may be
// refused. Only then does it charge its time and make them.
//
// InlineBus is the common case, written into every routine: work RAM and plain ROM, by pointer.
// What it refuses is run again out of line on PacedBus, which refuses only the I/O area. That is
// the guard that leaves an instruction to the interpreter, which times I/O to the cycle.
#pragma once

#include <cstdint>
#include <cstring>

#include "execution/interpreter/cpu_state.h"
#include "machine/bus/bus.h"
#include "util/compiler.h"

namespace compiled {

inline constexpr uint32_t kLowRamSize = 0x2000;  // Of work RAM, at the bottom of bank $00.

// Pushes and read-modify-write instructions write their high byte first.
enum class WriteOrder { kLowFirst, kHighFirst };

// A pointer or a return address in low work RAM, without a bus access.
template <int kBytes>
VG_INLINE uint32_t LoadBytes(const uint8_t* bytes) {
  if constexpr (kBytes == 1) {
    return bytes[0];
  } else {
    uint16_t word;
    std::memcpy(&word, bytes, sizeof word);
    return kBytes == 2 ? word : word | uint32_t{bytes[2]} << 16;
  }
}

class InlineBus {
 public:
  struct Place {
    uint8_t* bytes;
    uint32_t speed;
  };

  static constexpr bool kAlwaysDriven = true;  // No read is of the open bus.

  VG_INLINE explicit InlineBus(CpuState* cpu) : cpu_(cpu), clock_(cpu->master) {}

  template <int kBytes>
  VG_INLINE bool FindInBank0(uint16_t address, Place& place) const {
    if (address > kLowRamSize - kBytes) return false;
    place = {cpu_->wram + address, kWramSpeed};
    return true;
  }

  template <int kBytes, bool kWritten>
  VG_INLINE bool Find(uint32_t address, Place& place) const {
    const uint32_t index = address >> kBusPageBits, offset = address & kBusPageMask;
    uint8_t* page =
        kWritten ? g_bus_pages.write[index] : const_cast<uint8_t*>(g_bus_pages.read[index]);
    if (!page || offset + kBytes > kBusPageMask + 1) return false;
    place = {page + offset, kWritten ? uint32_t{kWramSpeed} : g_bus_pages.speed[index]};
    return true;
  }

  VG_INLINE void Charge(uint64_t clocks) { clock_ += clocks; }
  VG_INLINE void Finish() { cpu_->master = clock_; }

  template <int kBytes>
  VG_INLINE uint32_t Read(const Place& place) {
    clock_ += kBytes * uint64_t{place.speed};
    const uint32_t value = LoadBytes<kBytes>(place.bytes);
    cpu_->open_bus = static_cast<uint8_t>(value >> 8 * (kBytes - 1));
    return value;
  }

  template <int kBytes, WriteOrder kOrder>
  VG_INLINE void Write(const Place& place, uint32_t value) {
    clock_ += kBytes * uint64_t{place.speed};
    const int last = kOrder == WriteOrder::kLowFirst ? kBytes - 1 : 0;
    cpu_->open_bus = static_cast<uint8_t>(value >> 8 * last);
    // In one piece, or a load of the word would have to wait for its halves to reach the cache.
    std::memcpy(place.bytes, &value, kBytes);
  }

 private:
  CpuState* cpu_;
  uint64_t clock_;  // The CPU's, kept in a register until Finish().
};

// Goes byte by byte, as the interpreter does.
class PacedBus {
 public:
  struct Place {
    uint32_t address;
    uint32_t wrap;  // Masks the address of each further byte.
  };

  static constexpr bool kAlwaysDriven = false;

  explicit PacedBus(CpuState* cpu) : cpu_(cpu) {}

  template <int kBytes>
  bool FindInBank0(uint16_t address, Place& place) const {
    return AvoidsIo(place = {address, 0xFFFF}, kBytes);
  }

  template <int kBytes, bool kWritten>
  bool Find(uint32_t address, Place& place) const {
    return AvoidsIo(place = {address, kAddressMask}, kBytes);
  }

  void Charge(uint64_t clocks) { cpu_->master += clocks; }
  void Finish() {}

  template <int kBytes>
  uint32_t Read(const Place& place) {
    return Read(place, kBytes);
  }

  template <int kBytes, WriteOrder kOrder>
  void Write(const Place& place, uint32_t value) {
    Write(place, kBytes, kOrder, value);
  }

 private:
  static bool AvoidsIo(const Place& place, int bytes);
  uint32_t Read(const Place& place, int bytes);
  void Write(const Place& place, int bytes, WriteOrder order, uint32_t value);

  CpuState* cpu_;
};

}  // namespace compiled
