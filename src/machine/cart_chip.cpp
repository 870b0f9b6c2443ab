/*
 * Prints a warning for cartridge types above kHiRom; the service report does nothing, and the work
 * record is empty.
 */
#include "machine/cart_chip.h"

#include <cstdio>

void cart_attach_chip(Cart* cart) {
  if (cart->type <= CartType::kHiRom) return;
  std::fprintf(stderr, "[cart] the %s coprocessor is not emulated\n", cart_type_name(cart->type));
}

void cart_chips_report_services(std::FILE*) {}

CartChipWork cart_chips_work() { return {}; }
