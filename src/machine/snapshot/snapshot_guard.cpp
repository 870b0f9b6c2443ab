/*
 * Wraps a snapshot payload in a header and a closing 32-bit word, and checks and strips them
 * again. Finishing and opening build their header with the same helper, so both sides pad the
 * identity alike. The caller first lays the payload 48 bytes into the buffer, and finishing then
 * fills in both ends around it. Opening returns a view into the caller's bytes, not a copy, so
 * those bytes must outlive the result.
 */
#include "machine/snapshot/snapshot_guard.h"

#include <cstring>

#include "util/hash.h"

namespace {

constexpr StateGuardHeader kBlankHeader = {
    {'R', 'S', 'G', 'U', 'A', 'R', 'D'}, GuardForm::kFile, 0, {}};

// The identity must already be valid, as the copy has no bound of its own. The blank header's
// zeros pad it to 32 bytes.
StateGuardHeader MakeHeader(size_t payload_length, const char* identity, GuardForm form) {
  StateGuardHeader header = kBlankHeader;
  header.form = form;
  header.payload_length = payload_length;
  std::memcpy(header.identity, identity, std::strlen(identity));
  return header;
}

std::optional<GuardForm> FormOf(ByteSpan snapshot) {
  constexpr size_t kMagicSize = sizeof kBlankHeader.magic;
  // One byte beyond the magic is needed, because the form is read from it.
  if (snapshot.size() <= kMagicSize ||
      std::memcmp(snapshot.data(), kBlankHeader.magic, kMagicSize) != 0)
    return std::nullopt;
  const GuardForm form{snapshot[kMagicSize]};
  return form == GuardForm::kFile || form == GuardForm::kLocal ? std::optional(form) : std::nullopt;
}

}  // namespace

bool snes_snapshot_guard_identity_valid(const char* identity) {
  return identity && *identity && std::strlen(identity) < sizeof kBlankHeader.identity;
}

size_t snes_snapshot_guard_finish(std::span<uint8_t> buffer, size_t payload_length,
                                  const char* identity, GuardForm form) {
  if (!snes_snapshot_guard_identity_valid(identity) || payload_length > SIZE_MAX - kGuardOverhead)
    return 0;
  const size_t length = payload_length + kGuardOverhead;
  // A size query still needs a valid identity. A payload of 100 bytes gives 48 + 100 + 4 = 152.
  if (!buffer.data()) return length;
  if (buffer.size() < length) return 0;

  // The header must be in place before the CRC is taken, because the CRC covers it too.
  StoreLe(buffer.data(), MakeHeader(payload_length, identity, form));
  const ByteSpan guarded = buffer.first(length - sizeof(uint32_t));
  StoreLe<uint32_t>(&buffer[guarded.size()], form == GuardForm::kFile ? crc32_compute(guarded) : 0);
  return length;
}

std::optional<ByteSpan> snes_snapshot_guard_open(ByteSpan snapshot, const char* identity,
                                                 GuardForm form, SnapshotRefusal* why) {
  const auto refuse = [why](SnapshotRefusal reason) -> std::optional<ByteSpan> {
    if (why) *why = reason;
    return std::nullopt;
  };
  const std::optional<GuardForm> found = FormOf(snapshot);
  if (!found) return identity ? refuse(SnapshotRefusal::kNotAState) : std::optional(snapshot);
  if (found == GuardForm::kLocal && form == GuardForm::kFile)
    return refuse(SnapshotRefusal::kNotAState);
  if (!snes_snapshot_guard_identity_valid(identity)) return refuse(SnapshotRefusal::kNotAllowed);
  if (snapshot.size() < kGuardOverhead) return refuse(SnapshotRefusal::kCutShort);

  // The identity first: a state of another game is that, whatever else is wrong with it.
  const size_t length = snapshot.size() - kGuardOverhead;
  const StateGuardHeader expected = MakeHeader(length, identity, *found);
  const auto header = LoadLe<StateGuardHeader>(snapshot.data());
  if (std::memcmp(header.identity, expected.identity, sizeof expected.identity) != 0)
    return refuse(SnapshotRefusal::kOtherGame);
  // In 152 bytes the payload must be 100 long. A header that says 120 means the end is missing;
  // one that says 90 means there are bytes too many.
  if (header.payload_length != length)
    return refuse(header.payload_length > length ? SnapshotRefusal::kCutShort
                                                 : SnapshotRefusal::kDamaged);
  const ByteSpan guarded = snapshot.first(snapshot.size() - sizeof(uint32_t));
  if (found == GuardForm::kFile &&
      crc32_compute(guarded) != LoadLe<uint32_t>(&snapshot[guarded.size()]))
    return refuse(SnapshotRefusal::kDamaged);
  return guarded.subspan(sizeof expected);
}
