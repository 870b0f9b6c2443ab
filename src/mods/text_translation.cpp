// The seam for a translation layer that redraws text: it hears of every write to video RAM.
// Nothing in this program switches it on.
#include "machine/console/host_services.h"

namespace {

struct {
  const char* language = "en";
  const char* mode = "off";
  bool active = false;
  bool refresh_pending = false;
} s_translation;

}  // namespace

void snes_text_xlate_on_vram_write_c(uint16_t) {
  if (s_translation.active) s_translation.refresh_pending = true;
}
