// The game's declaration of its hook and operand sites. src/game/sites.txt explains the format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HookSite {
  std::string handler;
  std::vector<uint32_t> sites;
  std::vector<uint16_t> targets;
};

struct Sites {
  std::vector<HookSite> hooks;
  std::vector<uint32_t> operands;  // Guest addresses.

  // The index of the hook at pc24 or its mirror.
  std::optional<size_t> HookAt(uint32_t pc24) const;
};

// On failure `error` names the line and what is wrong with it.
[[nodiscard]] std::optional<Sites> ParseSites(std::string_view text, std::string& error);
