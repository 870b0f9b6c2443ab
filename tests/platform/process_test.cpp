#include "platform/process.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "support/test_files.h"
#include "util/switches.h"

namespace {

const std::vector<std::string> kAwkwardArguments = {"two words", "", "say \"é\"", "ends\\", "a&b"};

}  // namespace

// The test starts itself again; the child checks what arrived.
TEST(Process, ArgumentsAndEnvironmentReachAChildUnchanged) {
  if (const char* receipt = SwitchText("VELLAGRIM_TEST_RECEIPT")) {
    const auto arguments = testing::internal::GetArgvs();
    ASSERT_EQ(std::vector(arguments.begin() + 2, arguments.end()), kAwkwardArguments);
    ASSERT_TRUE(platform::WriteWholeFile(receipt, AsBytes("arrived")));
    return;
  }
  const TempFolder folder;
  std::vector<std::string> command = {platform::ExecutablePath(), "--gtest_filter=*ReachAChild*"};
  command.insert(command.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
  platform::SetEnv("VELLAGRIM_TEST_RECEIPT", (folder / "receipt").c_str());
  EXPECT_EQ(platform::RunProcess(command), 0);
  EXPECT_EQ(ReadWholeFile(folder / "receipt"), "arrived");
  EXPECT_EQ(platform::RunProcess({folder / "no such program"}), std::nullopt);
}

TEST(Clock, SleepingPassesTime) {
  const int64_t start = platform::MonotonicNanoseconds();
  platform::SleepNanoseconds(20'000'000);
  EXPECT_GE(platform::MonotonicNanoseconds() - start, 15'000'000);
}
