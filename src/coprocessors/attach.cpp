// Gives a cartridge the coprocessor that its header asks for.
#include "coprocessors/cx4/cx4.h"
#include "coprocessors/dspn/dspn.h"
#include "coprocessors/sa1/sa1.h"
#include "coprocessors/sdd1/sdd1.h"
#include "coprocessors/superfx/superfx.h"
#include "machine/cart/cart_chip.h"

// Creates the chip's state first and then points cart->chip at the matching function table,
// because the reset at the end goes through that table and needs the state in place. Both DSP-1
// types share one path.
void cart_attach_chip(Cart* cart, std::string_view image_path) {
  const std::span<const uint8_t> rom(cart->rom, cart->rom_size);
  const std::span<uint8_t> ram(cart->ram, cart->ram_size);
  switch (cart->type) {
    case CartType::kSa1:
      cart->sa1 = sa1_create(rom, ram);
      cart->chip = &kSa1Chip;
      break;
    case CartType::kSdd1:
      cart->sdd1 = new Sdd1{rom};
      cart->chip = &kSdd1Chip;
      break;
    case CartType::kSuperFx:
      cart->superfx = new SuperFx{rom, ram};
      cart->chip = &kSuperFxChip;
      break;
    case CartType::kCx4:
      cart->cx4 = new Cx4{rom, ram};
      // A CX4 reset carries the data ROM over, so filling it before the shared reset below loses
      // nothing.
      cx4_load_firmware(cart->cx4, std::string(image_path));
      cart->chip = &kCx4Chip;
      break;
    case CartType::kDsp1:
    case CartType::kDsp1HiRom:
      cart->dspn = dsp1_create();
      dsp1_load_variant_firmware(cart->dspn, cart_dsp_variant(cart), image_path);
      cart->chip = &kDspNChip;
      break;
    // Any other type leaves here, before the reset, since this function has set no chip for it.
    default: return;
  }
  cart->chip->reset(cart);
}

void cart_chips_report_services(std::FILE* out) {
  dsp1_report_unsupported(out);
  cx4_report_services(out);
}

CartChipWork cart_chips_work() {
  return {superfx_interpreted_instructions(), 0, cx4_interpreted_instructions()};
}
