/*
 * Exercises child processes, the text prompt and the clock against the real system. Two tests use
 * their own executable as the child: an environment variable tells a copy which role it plays, and
 * a file carries its result back to the parent.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/system_info.h"
#include "platform/text_prompt.h"
#include "support/test_files.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

const std::vector<std::string> kAwkwardArguments = {"two words", "", "say \"é\"", "ends\\", "a&b"};

}  // namespace

// The test starts itself again; the child checks what arrived.
TEST(Process, ArgumentsAndEnvironmentReachAChildUnchanged) {
  // Unset in the parent, so only the child takes this branch; without it each run would start
  // another.
  if (const char* receipt = SwitchText("VELLAGRIM_TEST_RECEIPT")) {
    const auto arguments = testing::internal::GetArgvs();
    // Skips the program path and the filter, which the parent puts before the awkward arguments.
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
  // A program that cannot be started yields no exit code, which callers can tell from any code a
  // child returns.
  EXPECT_EQ(platform::RunProcess({folder / "no such program"}), std::nullopt);
}

// A copy of the test takes PowerShell's place, and answers with its command line.
TEST(TextPrompt, TheTextsArriveOutsideTheCommand) {
  if (const char* answer = SwitchText("PROMPT_ANSWER")) {
    std::string seen = Format("%s|", SwitchText("PROMPT_QUESTION"));
    for (const std::string& argument : testing::internal::GetArgvs()) seen += argument + "|";
    ASSERT_TRUE(recomp_atomic_file_store(answer, AsBytes(seen)));
    std::_Exit(0);
  }
  const TempFolder folder;
  // Holds quotes, separators and expansions that a shell would act on if the path were pasted into
  // the command.
  const std::string answer = folder / "'; calc $(x) `%OS%.txt";
  if (platform::QuerySystem().platform != std::string_view("windows")) {
    EXPECT_FALSE(platform::StartTextPrompt("Title", "Why?", answer));
    return;
  }
  folder.Write("System32/WindowsPowerShell/v1.0/powershell.exe",
               *ReadWholeFile(platform::ExecutablePath()));
  platform::SetEnv("SystemRoot", folder.path().c_str());
  // The prompt code chooses the command line, so the filter has to reach the copy through the
  // environment.
  platform::SetEnv("GTEST_FILTER", "TextPrompt.*");
  ASSERT_TRUE(platform::StartTextPrompt("Title", "Why?", answer));
  while (!platform::Exists(answer)) platform::SleepNanoseconds(20'000'000);
  const std::string seen = *ReadWholeFile(answer);
  EXPECT_TRUE(seen.starts_with("Why?|powershell.exe|-NoProfile|")) << seen;
  EXPECT_EQ(seen.find("calc"), seen.npos) << seen;
}

TEST(Clock, SleepingPassesTime) {
  const int64_t start = platform::MonotonicNanoseconds();
  platform::SleepNanoseconds(20'000'000);
  // The 20 ms sleep may measure up to 5 ms short, which leaves room for coarse timers.
  EXPECT_GE(platform::MonotonicNanoseconds() - start, 15'000'000);
}
