/*
 * Assembles a program for the given board that sets up the sound unit, HDMA and interrupts, then
 * loops over reads of counters and status registers and stores what it sums. The NMI and IRQ
 * handlers change work RAM alongside that loop, which waits for the NMI count to move before it
 * starts another round.
 */
#include "machine/busy_cartridge.h"

TestCartridge BusyCartridge(TestBoard board) {
  // Pressing B takes two frames to show because vblank sends the palette first, then copies $0E to
  // $31, and only then reads the pads into $0E. A press seen in frame n reaches $31 in n+1 and the
  // palette in n+2.
  return TestCartridge(R"(
    reset:  sei | clc | xce | rep #$10 | ldx #$01FF | txs
            lda $FFD5 | lsr | lsr | lsr | lsr | sta $420D
            jml main
    nmi:    jml vblank
    irq:    jml raster

    dsp:    .word $7F0C, $7F1C, $7F00, $7F01, $0005, $7F07, $013D, $3F6C, $005C, $014C, $0000
    dim:    .byte $64, $0F, $01, $07, $00

    .org $808100
    ; The boot loader writes the S-DSP's registers for us: each pair goes to $F2 and $F3.
    main:   ldx $2140 | cpx #$BBAA | bne main
            ldy #$0000 | lda #$CC
    block:  ldx #$00F2 | stx $2142 | sta $2141 | jsr handshake
            lda dsp,y | sta $2141 | lda #$00 | jsr handshake
            iny | lda dsp,y | sta $2141 | lda #$01 | jsr handshake
            iny | lda #$05 | ldx dsp,y | bne block

            ldx #$0000 | stx $4310 | ldx #dim | stx $4312 | stz $4314
            ldx #$0050 | stx $4207 | ldx #$0030 | stx $4209
            lda $4210 | lda #$B1 | sta $4200 | cli

    frame:  wai
            ldy #$0100
    work:   lda $2137 | lda $213C | adc $20 | sta $20 | sta $4202 | sty $4203
            lda $213F | adc $2140 | adc $4212 | adc $4216 | sta $0400,y
            dey | bne work
            lda $10
    spin:   cmp $10 | beq spin
            bra frame

    handshake: sta $2140
    wait:   cmp $2140 | bne wait | rts

    vblank: pha | phx | lda $4210 | ldx $10 | inx | stx $10
            lda #$02 | sta $420C
            ldx #$2200 | stx $4300 | ldx #$0030 | stx $4302 | stz $4304 | ldx #$0200 | stx $4305
            stz $2121 | lda #$01 | sta $420B
    pads:   lda $4212 | lsr | bcs pads
            lda #$1F | sta $30 | lda $0E | sta $31
            lda $4219 | and #$80 | beq plain | lda #$03
    plain:  sta $0E | plx | pla | rti

    raster: pha | phx | lda $4211 | ldx $12 | inx | stx $12
            lda $213F | lda $2137 | lda $213D | sta $14 | lda $213C | adc $21 | sta $21
            plx | pla | rti
  )",
                       board);
}
