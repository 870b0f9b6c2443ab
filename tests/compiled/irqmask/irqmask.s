; A cartridge that lets a waiting IRQ in at the moments that games do. It sleeps by WAI with
; interrupts masked until the NMI, which comes all the same. Then, with the timer's IRQ already
; latched and interrupts masked, it unmasks them by CLI, by REP, and by PLP, and each time the IRQ
; comes after the instruction that follows. Its IRQ handler leaves the IRQ unacknowledged once, so
; that RTI, which unmasks at once, lets the same IRQ straight back in. The handler keeps where each
; IRQ came, the address pushed above P.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame   = $00                   ; word: NMIs taken
Irqs    = $02                   ; word: IRQs taken
Next    = $04                   ; word: where the next address goes
Twice   = $06                   ; byte: set when the handler is to leave the IRQ once
Target  = $08                   ; byte: the line of the next IRQ
NmiFrom = $0A                   ; word: where the NMI came
From    = $10                   ; the address that each IRQ pushed, a word each
FromEnd = $30

Header "IRQ MASKS            ", Irq

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords $00, FromEnd
  sep #$20
  lda #$81
  sta $4200                     ; NMI and the pads' auto-read
  cli

; With an 8-bit accumulator and 16-bit index registers throughout.
MainLoop:
  ldx #From
  stx Next
  sei
  wai                           ; the NMI wakes it, and is taken, masked or not
AfterWai:

  sei
  jsr Latch
  cli
  nop
AfterCli:
  nop

  sei
  jsr Latch
  rep #$04
  nop
AfterRep:
  nop

  sei
  jsr Latch
  php
  pla
  and #$FB
  pha                           ; P with interrupts unmasked
  plp
  nop
AfterPlp:
  nop

  ; The handler leaves this one unacknowledged once.
  sei
  jsr Latch
  lda #$01
  sta Twice
  cli
  nop
AfterTwice:
  nop
  bra MainLoop

; With interrupts masked: the timer's IRQ at the next line, and waits until it is latched, by the
; latched counter, which does not acknowledge it.
Latch:
  lda #$FF
  sta $4201
  lda $213F
  lda $2137
  lda $213D
  clc
  adc #2
  sta Target
  sta $4209
  stz $420A
  lda #$A1
  sta $4200
  lda Target
@wait:
  pha
  lda $213F
  lda $2137
  pla
  cmp $213D
  bne @wait
  rts

Nmi:
  rep #$30
  pha
  NoteNmi NmiFrom, Frame
  pla
  rti

Irq:
  rep #$30
  pha
  phx
  inc Irqs
  ldx Next
  lda 6,s
  sta 0,x
  inx
  inx
  stx Next
  sep #$20
  lda Twice
  beq @acknowledge
  stz Twice
  rep #$20
  plx
  pla
  rti
@acknowledge:
  lda $4211
  lda #$81
  sta $4200                     ; no more IRQs
  rep #$20
  plx
  pla
  rti

Ignore:
  rti
