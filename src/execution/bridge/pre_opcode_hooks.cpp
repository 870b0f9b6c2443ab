/*
 * Keeps a flat list of handlers to be run before the instruction at an address, with a flag per
 * 16-bit offset that spares most lookups the search. Adding a hook sets the flag, and removing the
 * last one at that offset clears it. A run goes through the matching handlers in list order until
 * one files a redirect.
 */
#include <algorithm>

#include "execution/bridge/bridge_state.h"

std::array<uint8_t, 0x10000> g_watched_pcs;

namespace {

constexpr size_t kMaxHooks = 1024;

struct PreOpcodeHook {
  uint32_t address;  // Without the mirror bit.
  PreOpcodeHandler handler;
  bool operator==(const PreOpcodeHook&) const = default;
};

std::array<PreOpcodeHook, kMaxHooks> g_hooks;
size_t g_hook_count;

std::span<PreOpcodeHook> Hooks() { return {g_hooks.data(), g_hook_count}; }
// Keeps the bits below the mirror bit, so an address and its mirror share their hooks.
uint32_t Unmirrored(uint32_t pc24) { return pc24 & (kMirrorBit - 1); }

}  // namespace

bool interp_bridge_add_pre_opcode_hook(uint32_t pc24, PreOpcodeHandler handler) {
  const PreOpcodeHook hook{Unmirrored(pc24), handler};
  if (!handler) return false;
  // Adding the same pair again succeeds without a second entry, which is why a removal can lower
  // the count by exactly one.
  if (std::ranges::count(Hooks(), hook) > 0) return true;
  if (g_hook_count == kMaxHooks) return false;
  g_hooks[g_hook_count++] = hook;
  g_watched_pcs[offset_of(pc24)] |= kWatchHook;
  return true;
}

bool interp_bridge_remove_pre_opcode_hook(uint32_t pc24, PreOpcodeHandler handler) {
  if (std::ranges::remove(Hooks(), PreOpcodeHook{Unmirrored(pc24), handler}).empty()) return false;
  --g_hook_count;
  const auto shares_offset = [pc24](const PreOpcodeHook& hook) {
    return offset_of(hook.address) == offset_of(pc24);
  };
  // Other banks may have hooks at this offset. The count is already lowered, so the vacated last
  // slot is not searched.
  if (std::ranges::none_of(Hooks(), shares_offset)) g_watched_pcs[offset_of(pc24)] &= ~kWatchHook;
  return true;
}

void interp_bridge_pre_opcode_redirect(uint32_t pc24, bool is_return) {
  g_bridge.redirect = {true, is_return, pc24 & kAddressMask};
}

bool bridge_has_pre_opcode_hook(uint32_t pc24) {
  return (g_watched_pcs[offset_of(pc24)] & kWatchHook) &&
         std::ranges::count(Hooks(), Unmirrored(pc24), &PreOpcodeHook::address) > 0;
}

bool bridge_run_pre_opcode_hooks(uint32_t pc24) {
  // Collected first, because a handler may add and remove hooks.
  std::array<PreOpcodeHandler, kMaxHooks> handlers;
  size_t count = 0;
  for (const PreOpcodeHook& hook : Hooks())
    if (hook.address == Unmirrored(pc24)) handlers[count++] = hook.handler;

  // Cleared first, or a redirect left from earlier would stop the loop before its first handler.
  g_bridge.redirect = {};
  for (size_t i = 0; i < count && !g_bridge.redirect.valid; ++i) {
    cpu_mirrors_to_p(&g_cpu);
    handlers[i](&g_cpu, pc24);
    if (g_irq_poll.line_masked) g_next_attention = 0;  // It may have cleared I.
  }
  return g_bridge.redirect.valid;
}
