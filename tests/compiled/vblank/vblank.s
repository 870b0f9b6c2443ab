; A cartridge whose frame clock is the timer's IRQ rather than the NMI. It loads its graphics with
; NMI off and the screen blanked, by DMAs that each take longer than a field, then sleeps by WAI
; with interrupts masked until a V-IRQ a few lines into vertical blank, which is never taken. There
; it turns NMI on and off twice around its work, and its NMI handler leaves the flag of vertical
; blank unread, so that each of those writes brings an NMI. Then it lets the IRQ of a later line in
; for real, and that handler turns NMI on and off once more. Both note the line that the latched
; counter gives.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Wakes   = $00                   ; word: wakes by WAI with interrupts masked
Irqs    = $02                   ; word: IRQs taken
Nmis    = $04                   ; word: NMIs taken
Wrong   = $06                   ; word: wakes and IRQs that came on another line than their own
Line    = $08                   ; word: the line that the one being checked should have come on
WorkEnd = $0A

WakeLine = 230
IrqLine  = 240

Header "VBLANK CLOCK         ", Irq

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $80
  ClearWords $00, WorkEnd
  sep #$20

  ; All of VRAM cleared twice, from a fixed zero byte: 64 KiB a time.
  lda #$80
  sta $2115
  ldy #$0002
@load:
  ldx #$0000
  stx $2116
  ldx #$1809
  stx $4300
  ldx #.loword(Zero)
  stx $4302
  lda #^Zero
  sta $4304
  ldx #$0000
  stx $4305
  lda #$01
  sta $420B
  dey
  bne @load
  lda #$0F
  sta $2100

  ldx #WakeLine
  stx $4209
  lda #$20
  sta $4200                     ; the IRQ at VTIME, NMI off

MainLoop:
  sei
  wai                           ; the IRQ ends it without being taken
  lda $4211
  lda #WakeLine
  jsr CheckLine
  rep #$20
  inc Wakes
  sep #$20

  lda #$A0
  sta $4200                     ; NMI on: the first
  nop
  nop
  lda #$20
  sta $4200
  lda #$A0
  sta $4200                     ; and the second
  nop
  nop
  lda #$20
  sta $4200

  ldx #IrqLine
  stx $4209
  cli
  wai                           ; the IRQ is taken
  sei
  ldx #WakeLine
  stx $4209
  bra MainLoop

; With an 8-bit accumulator: counts a wrong line unless the latched counter gives A's.
CheckLine:
  sta Line
  lda $213F
  lda $2137
  ReadLatchedCounter $213D
  cmp Line
  beq @right
  inc Wrong
@right:
  sep #$20
  rts

Irq:
  rep #$30
  pha
  sep #$20
  lda $4211
  lda #IrqLine
  jsr CheckLine
  lda #$A0
  sta $4200                     ; NMI on: the third
  nop
  nop
  lda #$20
  sta $4200
  rep #$20
  inc Irqs
  pla
  rti

; It leaves RDNMI unread.
Nmi:
  rep #$20
  inc Nmis
  rti

Ignore:
  rti

Zero:
  .byte $00
