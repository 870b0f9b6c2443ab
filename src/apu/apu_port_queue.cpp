// CPU writes on their way to the SPC700's ports, kept in the order in which they land.
#include <algorithm>

#include "apu/apu.h"
#include "machine/console/host_services.h"

namespace {

// A run may overshoot its target by part of an instruction. A write that late is merely delayed;
// a later one means that the two timelines have come apart.
constexpr uint64_t kToleratedLag = 64;
// Far beyond any run, and far enough from the end that no sum of cycles wraps.
constexpr uint64_t kLastCycle = uint64_t{1} << 62;

ApuPortWrite& Slot(ApuPortSchedule& queue, uint32_t index) {
  return queue.writes[index % kApuPortQueueSize];
}

void Anchor(ApuPortSchedule& queue, uint64_t guest_cycle) {
  queue.guest_anchor = guest_cycle;
  queue.apu_anchor = queue.cycle;
  queue.guest_sync_active = 1;
}

}  // namespace

void apu_writePortNow(Apu* apu, uint8_t port, uint8_t value) {
  port &= 3;
  apu->in_ports[port] = value;
  apu->next_access = {};
  audio_trace_on_cpu_port_apply(port, value);
}

bool apu_enqueuePortWriteAt(Apu* apu, uint8_t port, uint8_t value, uint64_t cycle) {
  if (apu_portQueueFull(apu)) return false;
  ApuPortSchedule& queue = apu->schedule;
  const uint64_t stamp = std::max(cycle, queue.cycle);
  uint32_t hole = queue.write_index++;
  for (; hole != queue.read_index && Slot(queue, hole - 1).cycle > stamp; --hole) {
    Slot(queue, hole) = Slot(queue, hole - 1);
  }
  Slot(queue, hole) = {stamp, static_cast<uint8_t>(port & 3), value, {}};
  queue.latest_stamp = std::max(queue.latest_stamp, stamp);
  return true;
}

bool apu_schedulePortWrite(Apu* apu, uint8_t port, uint8_t value, uint64_t guest_cycle) {
  if (apu_portQueueFull(apu)) return false;
  ApuPortSchedule& queue = apu->schedule;
  if (!queue.guest_sync_active || guest_cycle < queue.last_guest_cycle) Anchor(queue, guest_cycle);
  const uint64_t cycle = guest_cycle + queue.apu_anchor - queue.guest_anchor;
  if (cycle < queue.cycle && (!apu_accessCycles() || queue.cycle - cycle > kToleratedLag)) {
    Anchor(queue, guest_cycle);
  }
  queue.last_guest_cycle = guest_cycle;
  return apu_enqueuePortWriteAt(apu, port, value, std::max(cycle, queue.latest_stamp));
}

void apu_port_sched_save(const Apu* apu, ApuPortSchedule* out) {
  if (apu && out) *out = apu->schedule;
}

void apu_port_sched_restore(Apu* apu, const ApuPortSchedule* schedule) {
  if (!apu || !schedule) return;
  apu->schedule = *schedule;
  apu->next_access = {};
  // Slots and port numbers are masked where they are used; the queue's length is a loop bound.
  if (!apu_port_sched_valid(*schedule)) apu->schedule.read_index = schedule->write_index;
}

bool apu_port_sched_valid(const ApuPortSchedule& schedule) {
  return schedule.write_index - schedule.read_index <= kApuPortQueueSize &&
         schedule.guest_sync_active <= 1 && schedule.cycle < kLastCycle;
}
