// What the tests of the coprocessors share.
#pragma once

#include <gtest/gtest.h>

#include <random>

#include "machine/cart/cart.h"
#include "machine/console/runtime.h"
#include "machine/console/snes.h"
#include "machine/snapshot/snapshot.h"
#include "support/test_machine.h"

// Runs the frames twice, the second time from a snapshot, and expects the same machine after both.
inline void RunFramesAgainFromSnapshot(int count) {
  const ByteArray before = SaveState();
  RunFrames(count);
  const ByteArray after = SaveState();
  ASSERT_TRUE(RtlLoadSnapshotFromMemoryLocal(before));
  RunFrames(count);
  EXPECT_TRUE(SaveState() == after);
}

// Fills a record with noise, as a damaged snapshot might.
template <class Record>
void Scramble(Record& record, std::mt19937& random) {
  for (uint8_t& byte : std::span(reinterpret_cast<uint8_t*>(&record), sizeof record))
    byte = static_cast<uint8_t>(random());
}

// Takes the machine through a snapshot and runs on. One that is refused is replaced by `sound`.
inline void ReloadAndRun(const ByteArray& sound) {
  if (RtlLoadSnapshotFromMemoryLocal(SaveState())) RunFrames(1);
  ASSERT_TRUE(RtlLoadSnapshotFromMemoryLocal(sound));
}
