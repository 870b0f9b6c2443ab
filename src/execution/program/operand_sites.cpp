#include <cstdio>
#include <map>
#include <optional>

#include "execution/interpreter/interp816.h"
#include "execution/program/hooks.h"
#include "machine/cart/cart.h"

int g_snes_mod_operand_active = 0;

namespace {

using Override = std::optional<uint16_t>;

// By the offset of the opcode in the image, so that every mirror of a site is the site. Made on
// first use, which is before main().
std::map<uint32_t, Override>& Sites() {
  static std::map<uint32_t, Override> sites;
  return sites;
}

Override* SiteAt(uint32_t pc24) {
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (pc24 > kAddressMask || !cart) return nullptr;
  const uint8_t* byte = cart_getRomPtr(cart, bank_of(pc24), offset_of(pc24));
  if (!byte || byte < cart->rom || byte >= cart->rom + cart->rom_size) return nullptr;
  const auto site = Sites().find(static_cast<uint32_t>(byte - cart->rom));
  return site == Sites().end() ? nullptr : &site->second;
}

bool OverrideOperand(uint32_t pc24, uint16_t* value) {
  const Override* site = SiteAt(pc24);
  if (!site || !*site) return false;
  *value = **site;
  return true;
}

}  // namespace

bool snes_mod_operand_register_sites(const uint32_t* offsets, uint32_t count) {
  if (count != 0 && !offsets) return false;
  for (const uint32_t offset : std::span(offsets, count)) Sites().try_emplace(offset);
  return true;
}

bool snes_mod_operand_set(uint32_t pc24, int16_t value) {
  Override* site = SiteAt(pc24);
  if (!site) {
    std::fprintf(
        stderr, "[mod_operand] $%06X is not a declared mod_operand site; the operand stays stock\n",
        pc24);
    return false;
  }
  if (!*site) ++g_snes_mod_operand_active;
  *site = static_cast<uint16_t>(value);
  interp816_set_operand_override(OverrideOperand);  // Not before, since it slows the interpreter.
  return true;
}
