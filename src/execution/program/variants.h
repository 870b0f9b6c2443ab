// The variants of the game that mod packages declare.
//
// The mod runtime clears the registry and registers the current ones whenever its packages change.
#pragma once

#include <cstdint>
#include <span>

#include "util/hash.h"

struct VariantBootPoke {
  uint32_t address;
  uint8_t value;
};

// Texts end in a zero.
struct DeclaredVariant {
  static constexpr uint32_t kMaxBootPokes = 8;

  char id[64];
  char display_name[64];
  char module[64];
  char save_namespace[64];
  char selector_group[64];
  int32_t selector_order;
  uint32_t has_selector_condition;
  uint32_t selector_wram_offset;
  uint8_t selector_value;
  char package_id[64];
  char feature_id[64];
  char source_rom_resource[64];
  Sha256Digest source_rom_sha256;
  uint32_t has_source_rom_sha256;
  char patch_path[1024];
  Sha256Digest patch_target_sha256;
  uint32_t has_patch_target_sha256;
  VariantBootPoke boot_pokes[kMaxBootPokes];
  uint32_t boot_poke_count;
  uint32_t boot_entry;
};

struct VariantRow {
  DeclaredVariant declared;
  bool builtin;  // The title's own, which no package may replace.
  const char* status;
};

// Stores a copy, over the row of the same id if there is one. Null when it is refused.
VariantRow* snes_variant_register_declared(const DeclaredVariant* variant);
// Drops every row that is not built in.
void snes_variant_clear_declared();
std::span<const VariantRow> snes_variant_rows();
