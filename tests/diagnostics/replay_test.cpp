/*
 * Tests replay recording from the ring buffer up to the session that reads the command line and
 * environment. The writer tests build a recording around a ring they can inspect, so that records
 * can be made to wrap or not fit. The session tests go through Register, ParseArgs and Shutdown,
 * whose state is shared by free functions, and judge them by the words left over, the stem for the
 * recording's files and the text on stderr.
 */
#include <gmock/gmock.h>

#include "diagnostics/replay_session.h"
#include "diagnostics/replay_writer.h"
#include "host/directories.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/test_files.h"
#include "util/text.h"

namespace {

using recomp::diagnostics::ReplayWriter;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using Words = std::vector<std::string>;

constexpr size_t kHeader = sizeof(ReplayRecordHeader);

// An open recording whose empty ring stands at `position`.
struct Recording {
  explicit Recording(size_t capacity, uint64_t position = 0) {
    // The filler shows which bytes a record left untouched.
    state->ring.resize(capacity, 0xEE);
    state->read = state->published = state->write = position;
    state->open = true;
  }

  // Copies bytes in as a producer would, wrapping at the end, and publishes them only when all are
  // there. It does not check for room, so the caller must pick a large enough ring.
  void Queue(ByteSpan bytes) {
    for (const uint8_t byte : bytes) state->ring[state->write++ % state->ring.size()] = byte;
    state->published = state->write %= state->ring.size();
  }

  // The writer owns this state; the bare pointer is for looking inside and is dead once the writer
  // is destroyed. It must be declared before the writer, whose initializer takes it.
  ReplayWriterState* state = new ReplayWriterState;
  std::unique_ptr<SnesReplayWriter> writer =
      std::make_unique<SnesReplayWriter>(std::make_unique<RecompReplay>(
          std::make_unique<ReplayWriter>(std::unique_ptr<ReplayWriterState>(state))));
};

TEST(ReplayWriter, TheEndRecordWrapsAndClosesTheRecording) {
  // The record starts on the last byte but one and wraps: 2 bytes at the end, the other kHeader -
  // 2 at the front. One byte stays free because read == write means empty.
  Recording recording(kHeader + 1, kHeader - 1);
  ASSERT_TRUE(SnesReplayWriterEnd(recording.writer.get()));
  ByteArray expected(kHeader + 1);
  expected[kHeader - 2] = 0xEE;  // The byte that stays free.
  expected[kHeader - 1] = 6;
  EXPECT_EQ(recording.state->ring, expected);
  EXPECT_EQ(recording.state->published, kHeader - 2);

  // The refused second end is also what Destroy then reports.
  EXPECT_FALSE(SnesReplayWriterEnd(recording.writer.get()));
  EXPECT_STREQ(SnesReplayWriterDestroy(std::move(recording.writer)),
               "invalid or oversized replay write");
}

TEST(ReplayWriter, ShutdownJoinsTheThreadAndDestroysQueuedTasksUnrun) {
  // The first header ends 3 bytes before the end of the ring, so the 8-byte task pointer is split,
  // 3 bytes there and 5 at the front.
  Recording recording(1000, 1000 - kHeader - 3);
  const auto ran = std::make_shared<bool>(false);
  const ReplayRecordHeader header{.type = ReplayRecordType::kDeferredTask, .payload_size = 8};
  for (int i = 0; i < 2; ++i) {
    const auto* task = new ReplayTask([ran] { *ran = true; });
    recording.Queue(AsBytes(&header, kHeader));
    recording.Queue(AsBytes(&task, sizeof task));
  }
  // Ends only when told to stop, and sets its status after that. The error text therefore proves
  // that Destroy waited for the thread before reading the status.
  recording.state->thread = std::thread([state = recording.state] {
    while (!state->stop) std::this_thread::yield();
    state->status = ReplayWriterStatus::kFileFailed;
  });
  EXPECT_STREQ(SnesReplayWriterDestroy(std::move(recording.writer)), "replay file write failed");
  // Each task held a reference to the flag, so a count of 1 means that both were deleted.
  EXPECT_EQ(ran.use_count(), 1);
  EXPECT_FALSE(*ran);
}

TEST(ReplayWriter, Bindings) {
  const ReplayInputState input{0x80000005, {8001, -8001, 8000, -8000, 0, 9000}};
  std::vector<uint32_t> held;
  for (uint32_t code = 0; code < 1010; ++code)
    if (ri_binding_held(&input, code, 8000)) held.push_back(code);
  // Button codes are the bit plus one: bits 0, 2 and 31 give 1, 3 and 32. From 100 on, each axis
  // has two codes, negative then positive: axis 1 below -8000 is 102, axis 5 above 8000 is 111.
  // Exactly 8000 is not enough.
  EXPECT_THAT(held, ElementsAre(1, 3, 32, 101, 102, 111, 1001, 1004, 1005));
}

class ReplaySession : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(korvane_set_data_dir(folder_.path().c_str()));
    SnesReplaySessionRegister(&info_);
  }

  // What the session had to say, and "refused" if it did.
  std::string Parse(Words words) {
    // Kept as a member because parsing removes the words it uses, and a test may check what
    // remains.
    left_ = std::move(words);
    testing::internal::CaptureStderr();
    const bool accepted = SnesReplaySessionParseArgs(left_);
    return testing::internal::GetCapturedStderr() + (accepted ? "" : "refused");
  }

  const TempFolder folder_;
  // Static, as the session is given its address and not a copy made by the fixture.
  static inline ReplaySessionInfo info_ = {.short_name = "two", .env_prefix = "TWO"};
  Words left_;
};

TEST_F(ReplaySession, PlaybackArguments) {
  const std::string replay = folder_.Write("run.replay", "");
  EXPECT_EQ(Parse({"game", "--replay-diagnostic"}), "refused");
  EXPECT_THAT(Parse({"game", "--replay-diagnostic", ""}),
              StartsWith("[two-replay] (no segment): invalid replay path"));
  EXPECT_THAT(Parse({"game", "--replay-diagnostic", folder_ / "none"}),
              HasSubstr("none: cannot open replay"));
  EXPECT_THAT(Parse({"game", "--replay-diagnostic", replay, "--script", "s"}),
              StartsWith("Replay playback cannot be combined"));

  EXPECT_EQ(Parse({"game", "--config", "c.ini", "--replay-diagnostic", replay, "rom"}), "");
  EXPECT_THAT(left_, ElementsAre("game", "--config", "c.ini", "rom"));
  EXPECT_TRUE(SnesReplaySessionPlaying() && !SnesReplaySessionFailed());
  // Playing back a replay names no new recording.
  EXPECT_EQ(SnesReplaySessionStem(), "");
  SnesReplaySessionShutdown();
}

TEST_F(ReplaySession, TheRecordSwitchOutranksTheGame) {
  // Static so that the lambda, which captures nothing, can read it.
  static bool game_says;
  info_.enabled = [] { return game_says; };
  for (const char* value : {"0", "1", ""}) {
    platform::SetEnv("TWO_REPLAY_RECORD", value);
    SnesReplaySessionRegister(&info_);
    for (const bool says : {false, true}) {
      game_says = says;
      // An empty variable counts as unset and leaves the choice to the game.
      EXPECT_EQ(SnesReplaySessionDiagnosticsEnabled(), *value ? *value == '1' : says) << value;
    }
    Parse({"game"});
    // The inner loop ended with game_says true, so the empty value gives a stem here as well.
    EXPECT_EQ(SnesReplaySessionStem().empty(), *value == '0');
  }
  EXPECT_THAT(std::string(FileNameOf(SnesReplaySessionStem())), StartsWith("two-replay-"));
  EXPECT_TRUE(platform::IsFolder(folder_ / "logs"));
  // Parsing makes the folder, but no recording file yet.
  EXPECT_THAT(platform::ListFolder(folder_ / "logs"), testing::IsEmpty());
}

TEST_F(ReplaySession, OnlyAFolderThatNobodyChoseHasAFallback) {
  // A file where the folder should be: it blocks both the folder named below and the default logs
  // folder.
  const std::string blocked = folder_.Write("logs", "a file");
  platform::SetEnv("TEMP", folder_.path().c_str());
  platform::SetEnv("TWO_REPLAY_DIR", blocked.c_str());
  // The arguments are still accepted; the run just goes without a recording.
  EXPECT_EQ(Parse({"game"}), "");
  EXPECT_EQ(SnesReplaySessionStem(), "");

  platform::SetEnv("TWO_REPLAY_DIR", nullptr);
  Parse({"game"});
  EXPECT_THAT(SnesReplaySessionStem(), HasSubstr("Korvane"));
}

TEST_F(ReplaySession, ARecordingWithNoRoomForItsEndIsReportedAtShutdown) {
  // One byte of the ring must stay free, so a ring of kHeader bytes cannot take the end record.
  SnesReplaySessionAdoptRecording(Recording(kHeader).writer);
  testing::internal::CaptureStderr();
  SnesReplaySessionShutdown();
  EXPECT_THAT(
      testing::internal::GetCapturedStderr(),
      StartsWith(
          "[two-replay] replay disk writer fell behind; bounded queue full; capture stopped"));
  EXPECT_TRUE(SnesReplaySessionFailed());
  // A failed recording does not turn a successful exit code into an error.
  EXPECT_EQ(SnesReplaySessionExitCode(0), 0);
}

}  // namespace
