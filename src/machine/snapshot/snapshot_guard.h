// The guard around a snapshot's payload: whose it is, how long it is and, in a file, its CRC-32.
//
//   "RSGUARD", form | u64 length | identity, padded to 32 bytes | payload | u32 CRC-32, or 0
//
// The local form is for snapshots that never leave memory, and saves the time of the CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "util/bytes.h"

enum class GuardForm : uint8_t { kFile = 1, kLocal = 2 };

// Why a snapshot was not loaded (snapshot.h words them for the player).
enum class SnapshotRefusal : uint8_t {
  kNone,
  kNotAllowed,  // no machine, or the game allows no snapshots now
  kNoFile,
  kUnreadable,
  kNotAState,
  kOtherGame,
  kNewerVersion,
  kOlderVersion,
  kDamaged,
  kCutShort,
};

struct StateGuardHeader {
  char magic[7];
  GuardForm form;
  uint64_t payload_length;
  char identity[32];
};
static_assert(sizeof(StateGuardHeader) == 48);
inline constexpr size_t kGuardOverhead = sizeof(StateGuardHeader) + sizeof(uint32_t);

// One to 31 characters.
bool snes_snapshot_guard_identity_valid(const char* identity);

// Completes the guard of a payload that already lies after the room for the header. Returns the
// whole length, or 0. A span without data asks for the length needed.
[[nodiscard]] size_t snes_snapshot_guard_finish(std::span<uint8_t> buffer, size_t payload_length,
                                                const char* identity, GuardForm form);

// The payload, if the guard is sound; otherwise `why`, when given, says what is wrong. The local
// form accepts a file too, but not the other way round. With a null identity the snapshot must be
// a bare payload.
[[nodiscard]] std::optional<ByteSpan> snes_snapshot_guard_open(ByteSpan snapshot,
                                                               const char* identity, GuardForm form,
                                                               SnapshotRefusal* why = nullptr);
