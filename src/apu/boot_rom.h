// The SPC700's boot ROM: a loader that takes a program from the S-CPU through the four ports.
//
// The console's own firmware is its maker's, so this is ours, written to behave the same:
//   1. The loader shows $AA, $BB on ports 0 and 1, until port 0 receives $CC.
//   2. A command: ports 2 and 3 hold an address. Port 1 is 0 to jump there (with A, X and Y zero),
//      or anything else to send a block. The loader echoes port 0.
//   3. A block: each byte goes on port 1, and the low byte of its index on port 0, which is echoed.
//   4. A port 0 that runs ahead of the index is the next command.
// Sound drivers come back through $FFC0, or through $FFC9 to keep their direct page.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint16_t kBootRomAddress = 0xFFC0;

// clang-format off
inline constexpr std::array<uint8_t, 64> bootRom = {
    0xE8, 0x00,        // FFC0  reset:    mov   a, #0
    0xCD, 0xEF,        // FFC2            mov   x, #$EF
    0xBD,              // FFC4            mov   sp, x
    0xC6,              // FFC5  clear:    mov   (x), a          ; $00EF down to $0001
    0x1D,              // FFC6            dec   x
    0xD0, 0xFC,        // FFC7            bne   clear

    0x8F, 0xAA, 0xF4,  // FFC9  greet:    mov   port0, #$AA
    0x8F, 0xBB, 0xF5,  // FFCC            mov   port1, #$BB
    0xE8, 0xCC,        // FFCF            mov   a, #$CC
    0x2E, 0xF4, 0xFD,  // FFD1  wait:     cbne  port0, wait

    0xBA, 0xF6,        // FFD4  command:  movw  ya, port2
    0xDA, 0x00,        // FFD6            movw  $00, ya         ; the address
    0xBA, 0xF4,        // FFD8            movw  ya, port0       ; port 1 must be read before
    0xC4, 0xF4,        // FFDA            mov   port0, a        ;   the echo frees the S-CPU
    0xDD,              // FFDC            mov   a, y
    0x5D,              // FFDD            mov   x, a
    0xD0, 0x03,        // FFDE            bne   block
    0x1F, 0x00, 0x00,  // FFE0            jmp   [!$0000+x]

    0xEB, 0xF4,        // FFE3  block:    mov   y, port0        ; y is the index from here on
    0xD0, 0xFC,        // FFE5            bne   block
    0xE4, 0xF5,        // FFE7  take:     mov   a, port1
    0xCB, 0xF4,        // FFE9            mov   port0, y
    0xD7, 0x00,        // FFEB            mov   [$00]+y, a
    0xFC,              // FFED            inc   y
    0xD0, 0x02,        // FFEE            bne   poll
    0xAB, 0x01,        // FFF0            inc   $01
    0x7E, 0xF4,        // FFF2  poll:     cmp   y, port0
    0xF0, 0xF1,        // FFF4            beq   take
    0x10, 0xFA,        // FFF6            bpl   poll            ; still the last index
    0x7E, 0xF4,        // FFF8            cmp   y, port0        ; ahead: be sure that it is steady
    0x10, 0xF6,        // FFFA            bpl   poll
    0x2F, 0xD6,        // FFFC            bra   command

    0xC0, 0xFF,        // FFFE  the reset vector
};
// clang-format on
