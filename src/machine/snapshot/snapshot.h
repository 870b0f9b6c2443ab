// Snapshots of the whole console, in files and in memory.
//
//   guard header | "SLTR", version | machine stream | the game's block | MSU-1 trailer | CRC-32
//
// The guard (snapshot_guard.h) is there when the game names a state identity. Only files carry the
// MSU-1 trailer and a real CRC. A load checks everything, with a dry run of the stream, before it
// touches the machine, so a refused snapshot changes nothing. Call these between frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "machine/snapshot/snapshot_guard.h"

inline constexpr uint32_t kSnapshotVersion = 19;
inline constexpr size_t kSnapshotMaxSize = 16 << 20;
inline constexpr size_t kSnapshotHeadSize = 8;

// A failed save leaves the previous file as it was.
[[nodiscard]] bool RtlSaveSnapshot(const std::string& path);
// Says on standard error why a file was not loaded.
[[nodiscard]] bool RtlLoadSnapshot(const std::string& path);
// The same in silence: kNone when the state loaded.
[[nodiscard]] SnapshotRefusal RtlLoadSnapshotFile(const std::string& path);
// In words for the player, such as "it is a state of another game".
const char* SnapshotRefusalText(SnapshotRefusal why);

// Returns the length written, or 0. A span without data asks for the length needed.
[[nodiscard]] size_t RtlSaveSnapshotToMemoryLocal(std::span<uint8_t> buffer);
// Takes the bytes of a file too.
[[nodiscard]] bool RtlLoadSnapshotFromMemoryLocal(std::span<const uint8_t> snapshot);

// The size of a payload's head and machine stream, or 0, and where work RAM lies in the payload.
// Either pointer may be null.
size_t RtlSnapshotGuestLayout(uint32_t* version, size_t* wram_offset);
size_t RtlSnapshotGuestSize(uint32_t* version);

// Rollback, for run-ahead: loading leaves the sound being played and the state generation alone.
size_t RtlRollbackSnapshotBound();
[[nodiscard]] size_t RtlRollbackSaveToMemoryLocal(std::span<uint8_t> buffer);
[[nodiscard]] bool RtlRollbackLoadFromMemoryLocal(std::span<const uint8_t> snapshot);
