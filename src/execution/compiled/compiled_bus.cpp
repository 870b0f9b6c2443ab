/*
 * Makes an instruction's accesses one byte at a time, wrapping each byte's address by its place's
 * mask, once the first and last bytes are known to lie outside the I/O area.
 */
#include "execution/compiled/compiled_bus.h"

namespace compiled {

bool PacedBus::AvoidsIo(const Place& place, int bytes) {
  // Wrapped before it is tested: with mask 0xFFFF, two bytes at 0xFFFF end at 0x0000.
  const uint32_t last = (place.address + bytes - 1) & place.wrap;
  return !bus_is_io(bank_of(place.address), offset_of(place.address)) &&
         !bus_is_io(bank_of(last), offset_of(last));
}

uint32_t PacedBus::Read(const Place& place, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    const uint32_t address = (place.address + i) & place.wrap;
    value |= uint32_t{cpu_read8_paced(cpu_, bank_of(address), offset_of(address))} << 8 * i;
  }
  return value;
}

void PacedBus::Write(const Place& place, int bytes, WriteOrder order, uint32_t value) {
  for (int step = 0; step < bytes; ++step) {
    const int i = order == WriteOrder::kLowFirst ? step : bytes - 1 - step;
    const uint32_t address = (place.address + i) & place.wrap;
    cpu_write8_paced(cpu_, bank_of(address), offset_of(address),
                     static_cast<uint8_t>(value >> 8 * i));
  }
}

}  // namespace compiled
