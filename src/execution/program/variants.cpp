/*
 * Keeps a fixed table of variants, one row for each id. Registering copies a declaration into its
 * row, replacing an earlier declared one but never a builtin, and then fills empty names and
 * limits the poke count. Clearing drops the declared rows and packs the builtin ones at the front,
 * so row pointers and spans obtained earlier must not be used afterwards.
 */
#include "execution/program/variants.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kMaxVariants = 32;

std::array<VariantRow, kMaxVariants> s_variants;
uint32_t s_count;

template <size_t kSize>
void DefaultTo(char (&text)[kSize], const char* fallback) {
  // A fallback longer than the array is cut to fit and still terminated.
  if (!text[0]) std::snprintf(text, kSize, "%s", fallback);
}

// The row of this id, or else a new one; null when there is no room.
VariantRow* RowFor(const char* id) {
  for (VariantRow& row : std::span(s_variants).first(s_count))
    if (std::strcmp(row.declared.id, id) == 0) return &row;
  if (s_count == kMaxVariants) return nullptr;
  // Reset before use, since a row freed by clearing still holds old contents, perhaps a stale
  // builtin flag.
  return &(s_variants[s_count++] = {});
}

}  // namespace

VariantRow* snes_variant_register_declared(const DeclaredVariant* variant) {
  if (!variant || !variant->id[0]) return nullptr;
  VariantRow* row = RowFor(variant->id);
  if (!row) {
    std::fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", kMaxVariants, variant->id);
    return nullptr;
  }
  if (row->builtin) {
    std::fprintf(stderr,
                 "[variant] package variant '%s' collides with the title's builtin variant; "
                 "ignored\n",
                 variant->id);
    return nullptr;
  }
  *row = {.declared = *variant, .builtin = false, .status = "not yet checked"};
  DeclaredVariant& stored = row->declared;
  DefaultTo(stored.display_name, variant->id);
  DefaultTo(stored.save_namespace, variant->id);
  DefaultTo(stored.selector_group, "default");
  // Keeps later loops over the pokes inside their array.
  stored.boot_poke_count = std::min(stored.boot_poke_count, DeclaredVariant::kMaxBootPokes);
  return row;
}

void snes_variant_clear_declared() {
  const auto kept = std::remove_if(s_variants.begin(), s_variants.begin() + s_count,
                                   [](const VariantRow& row) { return !row.builtin; });
  s_count = static_cast<uint32_t>(kept - s_variants.begin());
}

std::span<const VariantRow> snes_variant_rows() { return std::span(s_variants).first(s_count); }
