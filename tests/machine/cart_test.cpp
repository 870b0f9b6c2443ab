/*
 * Checks how a ROM file becomes a cartridge: the header picks the board and its battery RAM, odd
 * sizes are padded, and each board maps ROM, RAM and any chip into the CPU's banks. Some tests
 * only inspect the result of cart_identify, while others boot the image and read through the bus.
 * The last one compares the precomputed ROM map with the rule it stands for, so a change to either
 * must keep both in step.
 */
#include "machine/cart/cart.h"

#include <gtest/gtest.h>

#include "machine/bus/bus.h"
#include "machine/cart/cart_chip.h"
#include "machine/cart/cart_header.h"
#include "machine/console/runtime.h"
#include "machine/snapshot/save_load_stream.h"
#include "machine/snapshot/snapshot.h"
#include "support/test_machine.h"
#include "util/text.h"

namespace {

constexpr char kIdle[] = "reset: sei | idle: bra idle";
constexpr uint32_t kKiB = 1024, kMiB = 1024 * kKiB;

TEST(Cartridge, HeaderChoosesTypeAndBatteryRam) {
  // The RAM byte is a power of two in KiB: 3 gives 8 KiB, 5 gives 32. Exceptions are covered too:
  // chipset $00 has no RAM whatever the byte says, $FF is capped at 256 KiB, and the Super FX row
  // gets 64 KiB from a byte of 0.
  const struct {
    bool hirom;
    uint8_t map_mode, chipset, ram_byte;
    CartType type;
    uint32_t ram_size;
  } cases[] = {
      {false, 0x20, 0x00, 3, CartType::kLoRom, 0},
      {false, 0x30, 0x02, 3, CartType::kLoRom, 8 * kKiB},
      {true, 0x31, 0x02, 0xFF, CartType::kHiRom, 256 * kKiB},
      {false, 0x20, 0x15, 0, CartType::kSuperFx, 64 * kKiB},
      {false, 0x23, 0x35, 5, CartType::kSa1, 32 * kKiB},
      {false, 0x20, 0xF3, 3, CartType::kCx4, 0},
      {false, 0x30, 0x05, 1, CartType::kDsp1, 2 * kKiB},
      {true, 0x21, 0x03, 0, CartType::kDsp1HiRom, 0},
      {false, 0x32, 0x45, 3, CartType::kSdd1, 8 * kKiB},
      {false, 0x30, 0xF6, 0, CartType::kLoRom, 0},
  };
  for (const auto& c : cases) {
    TestCartridge cart(kIdle, {.hirom = c.hirom, .chipset = c.chipset, .ram_size = c.ram_byte});
    cart.at(0xFFD5) = c.map_mode;
    cart.at(0xFFD7) = 0xFF;  // A size that fits no int.
    // Some files carry 512 extra bytes in front of the image. They must be dropped, so both rounds
    // expect the same ROM.
    for (const size_t copier_bytes : {0, 512}) {
      ByteArray file(copier_bytes);
      Append(file, cart.image);
      const std::optional<CartImage> image = cart_identify(file);
      ASSERT_TRUE(image);
      EXPECT_EQ(image->type, c.type) << int{c.chipset};
      EXPECT_EQ(image->ram_size, c.ram_size) << int{c.chipset};
      EXPECT_TRUE(image->rom == cart.image);
    }
  }
}

TEST(Cartridge, OddSizeRepeatsItsTail) {
  TestCartridge cart(kIdle, {.rom_size = 3 * kMiB / 2});
  cart.image[kMiB + 5] = 0xAB;
  const std::optional<CartImage> image = cart_identify(cart.image);
  // 1.5 MiB is 1 MiB plus 512 KiB, and the smaller piece is repeated to reach 2 MiB. The byte at 1
  // MiB + 5 thus shows up again at 1.5 MiB + 5, while image_size keeps the unpadded size.
  ASSERT_EQ(image->rom.size(), 2 * kMiB);
  EXPECT_EQ(image->image_size, 3 * kMiB / 2);
  EXPECT_EQ(image->rom[3 * kMiB / 2 + 5], 0xAB);
}

// The padding repeats the pieces that the size is made of, the smallest first, each the piece just
// before it; the padded ROM repeats through the map.
TEST(Cartridge, EachByteOfThePaddingRepeatsOneOfTheImage) {
  struct Case {
    uint32_t image_size, offset, repeated;
  };
  // The second row of $14000 takes two steps: $1C000 copies $14000, which is itself a copy of
  // $10000. Offsets past the padded size wrap first, so for $18000, padded to $20000, $28000
  // becomes $08000.
  const Case kCases[] = {
      {0x18000, 0x17FFF, 0x17FFF}, {0x18000, 0x18005, 0x10005}, {0x18000, 0x28000, 0x08000},
      {0x14000, 0x15000, 0x11000}, {0x14000, 0x1C000, 0x10000}, {0x10000, 0x30001, 0x00001},
      {0x4000, 0x4001, 0x0001},
  };
  for (const auto& [image_size, offset, repeated] : kCases)
    EXPECT_EQ(cart_image_offset(image_size, offset), repeated)
        << std::hex << image_size << " " << offset;
}

TEST(Cartridge, TruncatedImageIsRefusedWithItsMessage) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(SnesInit(ByteArray(0x7FFF)), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("rom to small (32767 bytes)"),
            std::string::npos);
  EXPECT_TRUE(cart_identify(ByteArray(0x8000)));
}

TEST(Cartridge, BoardsMapRomAndBatteryRam) {
  TestCartridge lorom(kIdle, {.rom_size = 4 * 0x8000});
  lorom.image[3 * 0x8000 + 1] = 0x31;
  BootMachine(lorom);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x83, 0x8001), 0x31);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x47, 0x0001), 0x31);
  cpu_write8(&g_cpu, 0x83, 0x8001, 0);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x03, 0x8001), 0x31);
  cpu_write16(&g_cpu, 0x70, 0x0000, 0x1234);
  EXPECT_EQ(cpu_read16(&g_cpu, 0xF0, 0x2000), 0x1234);
  // Nothing answers here on this board, so the read returns the last byte on the bus, the high
  // half of the $1234 just read. Another access in between would change the result.
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x6000), 0x12) << "open bus";

  TestCartridge hirom(kIdle, {.hirom = true, .rom_size = 2 * 0x10000});
  hirom.image[0x16000] = 0x16;
  BootMachine(hirom);
  cpu_write8(&g_cpu, 0x80, 0x6000, 0x55);
  EXPECT_EQ(g_sram[0], 0x55);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x21, 0x6000), 0x55);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x41, 0x6000), 0x16);
}

// Past 4 MiB a HiROM board puts the first 4 MiB of the image in banks $C0-$FF and the rest in
// $40-$7D, whose upper halves banks $00-$3F share: the header and the vectors are in the rest.
TEST(Cartridge, LargeHiRomImageBootsFromItsUpperPart) {
  // The program sits at 4 MiB in the file. $808000 shows file offset $8000 from the first part,
  // but $008000 shows 4 MiB + $8000, the program's own upper half. $600000 would be offset 6 MiB,
  // just past the end, and so reads the byte at 4 MiB again.
  TestCartridge program(R"(
    reset: sei | clc | xce | sep #$20
           lda $C00000 | sta $10 | lda $400000 | sta $11 | lda $808000 | sta $12
           lda $008000 | sta $13 | lda $5FFFFF | sta $14 | lda $600000 | sta $15
    idle:  bra idle
  )",
                        {.hirom = true, .chipset = 0, .ram_size = 0});
  program.at(0xFFD5) = 0x25;
  ByteArray file(6 * kMiB);
  std::ranges::copy(program.image, file.begin() + 4 * kMiB);
  file[0] = 0xC0;
  file[0x8000] = 0x80;
  file[4 * kMiB] = 0x40;
  file[6 * kMiB - 1] = 0x5F;
  BootMachine(file);
  ASSERT_EQ(g_snes->cart->type, CartType::kHiRom);
  RunFrames(1);
  EXPECT_EQ(g_ram[0x10], 0xC0);
  EXPECT_EQ(g_ram[0x11], 0x40);
  EXPECT_EQ(g_ram[0x12], 0x80);
  EXPECT_EQ(g_ram[0x13], program.image[0x8000]);
  EXPECT_EQ(g_ram[0x14], 0x5F);
  EXPECT_EQ(g_ram[0x15], 0x40) << "the last 2 MiB repeat";
}

// A chip with one register, in the DSP-n's window, that pulls the IRQ line while it is not 0.
uint8_t s_register;
uint64_t s_synced_to;
constexpr CartChip kFakeChip{
    .destroy = [](Cart*) {},
    .reset = [](Cart*) { s_register = 0; },
    .sync = [](Cart*, uint64_t clock) { s_synced_to = clock; },
    .read =
        [](Cart* cart, uint8_t bank, uint16_t addr, uint8_t) {
          // An empty result means the chip does not claim the address; a register value of 0 is
          // still an answer. The write handler reports the same through its bool.
          return cart_is_dsp1_window(cart, bank, addr) ? std::optional(s_register) : std::nullopt;
        },
    .write =
        [](Cart* cart, uint8_t bank, uint16_t addr, uint8_t value) {
          if (cart_is_dsp1_window(cart, bank, addr)) s_register = value;
          return cart_is_dsp1_window(cart, bank, addr);
        },
    .saveload = [](Cart*, SaveLoadStream* stream) { SaveLoadBlock(stream, s_register); },
    .state_valid = [](const Cart*,
                      ByteSpan blocks) { return blocks.size() == 1 && blocks[0] != 0xEE; },
    .irq_pending = [](const Cart*) { return s_register != 0; },
};

TEST(Cartridge, ChipAnswersItsWindowRaisesIrqAndIsSaved) {
  // The first store raises the IRQ line by itself. The handler has to clear the register before
  // RTI, or the line would still be pulled and the handler would run again, making the count in
  // $10 more than 1.
  BootMachine(TestCartridge(R"(
    reset: clc | xce | cli | lda #$42 | sta $308000
    idle:  bra idle
    irq:   lda $308000 | sta $700000 | lda #$00 | sta $308000 | inc $10 | rti
  )"));
  g_snes->cart->type = CartType::kDsp1;
  g_snes->cart->chip = &kFakeChip;
  // Type and chip were swapped after boot, so the page map still describes the old board until it
  // is rebuilt.
  bus_map_pages();
  RunFrames(2);
  EXPECT_EQ(g_ram[0x10], 1);
  EXPECT_EQ(g_sram[0], 0x42);
  EXPECT_EQ(s_synced_to, g_cpu.master);

  s_register = 7;
  const ByteArray good = SaveState();
  s_register = 0xEE;
  // This snapshot is taken while the register holds $EE, the one value that state_valid turns
  // down. The register is still not 7 when the good snapshot loads, so the 7 checked below can
  // only come from it.
  EXPECT_FALSE(RtlLoadSnapshotFromMemoryLocal(SaveState()));
  EXPECT_TRUE(RtlLoadSnapshotFromMemoryLocal(good));
  EXPECT_EQ(s_register, 7);
}

// The map that each board works out ahead gives the byte that its rule gives, at the edges of the
// half banks and of the windows in them, also for a size that is no multiple of a half bank.
TEST(Cartridge, RomMapWorkedOutAheadAgreesWithTheBoardsRule) {
  BootMachine(TestCartridge(kIdle));
  Cart* cart = g_snes->cart;
  const struct {
    CartType type;
    uint32_t rom_size, ram_size;
  } kBoards[] = {
      {CartType::kLoRom, 4 * 0x8000, 0},
      {CartType::kLoRom, 2 * kMiB, 8 * kKiB},
      {CartType::kLoRom, 3 * 0x8000, 0},
      {CartType::kLoRom, 0xA000, 2 * kKiB},
      {CartType::kHiRom, 4 * 0x10000, 8 * kKiB},
      {CartType::kHiRom, 8 * kMiB, 8 * kKiB},  // Banks $00-$7D past the first 4 MiB.
      {CartType::kDsp1, kMiB, 2 * kKiB},
      {CartType::kDsp1, 2 * kMiB, 0},
      {CartType::kDsp1HiRom, kMiB, 2 * kKiB},
      {CartType::kCx4, kMiB, 0},
  };
  const auto agree = [cart](const char* what) {
    for (int bank = 0; bank < 256; ++bank) {
      for (const uint16_t addr : {0x0000, 0x1FFF, 0x2000, 0x5FFF, 0x6000, 0x6FFF, 0x7000, 0x7FFF,
                                  0x8000, 0xBFFF, 0xC000, 0xFFFF}) {
        const auto b = static_cast<uint8_t>(bank);
        // Null must match null as well, where a board has no ROM. A failure here leaves only the
        // lambda, so the remaining boards are still checked.
        ASSERT_EQ(cart_getRomPtr(cart, b, addr), cart_rom_ptr_by_rule(cart, b, addr))
            << what << Format(" at $%02X:%04X", bank, addr);
      }
    }
  };
  for (const auto& board : kBoards) {
    cart_load(cart, board.type, ByteArray(board.rom_size), board.ram_size);
    agree(cart_type_name(board.type));
  }
  EXPECT_EQ(cart_getRomPtr(cart, 0x80, 0x8000), cart->rom);

  cart_load(cart, CartType::kLoRom, ByteArray(kMiB), 2 * kKiB);
  cart->type = CartType::kDsp1;
  bus_map_pages();
  agree("a board changed in place");
  // As plain LoROM with 1 MiB, this address would be offset $100000, which wraps to the start of
  // the ROM. A null pointer shows that the map follows the new type.
  EXPECT_EQ(cart_getRomPtr(cart, 0x20, 0x8000), nullptr);
}

}  // namespace
