; A cartridge that sleeps between interrupts, as most games do: its main loop waits for each
; interrupt by WAI, once where it stands and once in a subroutine, and does a long stretch of work
; after the NMI, which the timer's IRQ cuts into on some frames and finds the CPU asleep on others.
; Both handlers save what they change and leave by RTI, which brings back the main loop's widths.
;
; The backdrop's colour is what the work has added up.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frames    = $00                 ; word: NMIs taken
Irqs      = $02                 ; word: IRQs taken
IrqAwake  = $04                 ; word: IRQs that came while the main loop was at work
IrqAsleep = $06                 ; word: IRQs that woke it from a WAI
Wakes     = $08                 ; word: WAIs that the main loop came back from
Sum       = $0A                 ; word: what the work has added up
IrqLine   = $0C                 ; word: the line of the next IRQ

Work = 2000                     ; passes of the work after each NMI: about 160 lines

Header "INTERRUPTS AND WAITS ", Irq

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  rep #$20
  ldx #IrqLine
@clear:
  stz $00,x
  dex
  dex
  bpl @clear
  lda #100
  sta IrqLine
  sta $4209                     ; VTIME
  sep #$20
  lda #$A1
  sta $4200                     ; NMI, the IRQ at VTIME, and the pads' auto-read
  cli

; With an 8-bit accumulator and 16-bit index registers throughout.
MainLoop:
  wai
AfterWai:
  rep #$20
  inc Wakes
  sep #$20
  jsr Sleep
  ldx #Work
@work:
  txa
  clc
  adc Sum
  sta Sum
  dex
  bne @work
  lda #$00
  sta $2121
  lda Sum
  sta $2122
  and #$7F
  sta $2122
  bra MainLoop

Sleep:
  wai
AfterSleep:
  rep #$20
  inc Wakes
  sep #$20
  rts

Nmi:
  rep #$30
  pha
  lda $4210                     ; acknowledges the NMI
  inc Frames
  pla
  rti

; Moves the next IRQ between a line within the work and one after it, where the main loop sleeps.
Irq:
  rep #$30
  pha
  lda $4211                     ; acknowledges the IRQ
  inc Irqs
  lda 4,s                       ; where the IRQ came: the address pushed above P
  cmp #AfterWai
  beq @asleep
  cmp #AfterSleep
  beq @asleep
  inc IrqAwake
  bra @next
@asleep:
  inc IrqAsleep
@next:
  lda IrqLine
  eor #(100 ^ 200)
  sta IrqLine
  sta $4209
  pla
  rti

Ignore:
  rti
