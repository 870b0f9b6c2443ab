// The registries that generated programs fill before main. Each test has a process of its own, so
// the registries start empty, as they do in a program that links no generated code. They keep
// pointers for good, so what is registered is static.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "execution/program/hooks.h"
#include "execution/program/program_sources.h"
#include "execution/program/program_tables.h"

namespace {

// Has to equal the capacity of all three registries. The expected messages spell out 16 and
// 'extra15', so they must change along with it.
constexpr int kRegistrySize = 16;

// Runs the action once and returns what it wrote to stderr. The callers put the EXPECT on the
// return value inside the action, so one statement checks both the refusal and its message.
std::string Stderr(auto&& action) {
  testing::internal::CaptureStderr();
  action();
  return testing::internal::GetCapturedStderr();
}

TEST(Registries, AModuleIsKnownByItsIdAndTheFirstOfAnIdStays) {
  // Not "main", whose tables would become the ones that dispatch uses.
  static const ProgramModule first{.id = "first"}, impostor{.id = "first", .label = "impostor"};
  static const ProgramModule unnamed{.id = ""};
  EXPECT_TRUE(snes_program_module_register(&first));
  // A refused module takes no place, which the count further down depends on.
  EXPECT_EQ(Stderr([&] { EXPECT_FALSE(snes_program_module_register(&impostor)); }),
            "[program-module] duplicate module id 'first' -- two generated trees claim the same "
            "identity; the second is ignored\n");
  EXPECT_EQ(snes_program_module_find("first"), &first);
  EXPECT_EQ(Stderr([&] { EXPECT_FALSE(snes_program_module_register(&unnamed)); }),
            "[program-module] refusing a module with no id\n");

  // The modules point into these strings, so they must live as long as the modules do. The array
  // never grows, and each string is assigned before its c_str is taken.
  static std::array<std::string, kRegistrySize> ids;
  static std::array<ProgramModule, kRegistrySize> others{};
  for (int i = 0; i < kRegistrySize; ++i) {
    ids[i] = "extra" + std::to_string(i);
    others[i].id = ids[i].c_str();
  }
  // "first" already holds one place, so fifteen more fill the sixteen and the last one, extra15,
  // is dropped.
  for (int i = 0; i < kRegistrySize - 1; ++i) EXPECT_TRUE(snes_program_module_register(&others[i]));
  EXPECT_EQ(Stderr([&] { EXPECT_FALSE(snes_program_module_register(&others.back())); }),
            "[program-module] registry full (16); module 'extra15' dropped\n");
  EXPECT_EQ(snes_program_module_find("extra15"), nullptr);
  EXPECT_EQ(snes_program_module_find("first"), &first);
}

TEST(Registries, AProgramHasOneMetadataRecordWhateverASecondSays) {
  // The modules are identical and empty, so only their addresses tell the programs apart. The
  // extra element gives `first` a module that none of the others share.
  static const std::array<ProgramModule, kRegistrySize + 1> modules{};
  static const ProgramSources first{.module = &modules[0]};
  // Differs from `first` in its node count but names the same module, and that alone makes it a
  // duplicate.
  static const ProgramSources second{.module = &modules[0], .node_count = 7}, orphan{};
  EXPECT_TRUE(snes_program_sources_register(&first));
  EXPECT_EQ(Stderr([&] { EXPECT_FALSE(snes_program_sources_register(&second)); }),
            "[program-sources] duplicate program metadata\n");
  EXPECT_EQ(Stderr([&] { EXPECT_FALSE(snes_program_sources_register(&orphan)); }),
            "[program-sources] refusing metadata without a program\n");

  static std::array<ProgramSources, kRegistrySize> others{};
  // The index is shifted by one to skip modules[0], which is taken.
  for (int i = 1; i <= kRegistrySize; ++i) others[i - 1].module = &modules[i];
  for (int i = 0; i < kRegistrySize - 1; ++i)
    EXPECT_TRUE(snes_program_sources_register(&others[i]));
  EXPECT_EQ(Stderr([&] { EXPECT_FALSE(snes_program_sources_register(&others.back())); }),
            "[program-sources] registry is full\n");
}

TEST(Registries, AHookTableRegisteredAgainTakesNoSecondPlace) {
  static std::array<ModHookEntry, kRegistrySize + 1> tables{};
  static std::array<uint8_t, kRegistrySize + 1> armed{};
  // Three registrations of one table must use a single place. If they used more, the loop below,
  // which adds fifteen others, would run out of room before its end.
  for (int again = 0; again < 3; ++again)
    EXPECT_TRUE(snes_mod_hook_register_program(&tables[0], 1, &armed[0]));
  for (int i = 1; i < kRegistrySize; ++i)
    EXPECT_TRUE(snes_mod_hook_register_program(&tables[i], 1, &armed[i]));
  EXPECT_EQ(Stderr([&] {
              // The seventeenth distinct table finds no place. The hook count of 21 serves to show
              // that the message reports the caller's number.
              EXPECT_FALSE(snes_mod_hook_register_program(&tables.back(), 21, &armed.back()));
            }),
            "[mod_hook] program registry full (16); a program's 21 hooks can never be armed\n");
  EXPECT_FALSE(snes_mod_hook_register_program(nullptr, 1, &armed[0]));
}

}  // namespace
