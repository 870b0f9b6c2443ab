; A cartridge whose main loop waits in the ways that games of the time wait, with HDMA writing a
; byte on every line all the while. It waits for the NMI's flag in work RAM, counts while it waits
; for vertical blank to end, waits for a line by the latched counter and for horizontal blank, on
; TIMEUP with interrupts masked, for a flag that its IRQ handler sets, asleep by WAI with interrupts
; masked, on RDNMI with NMI off, on the pads' auto-read while it copies them, on the sound CPU with a
; time-out, and for vertical blank by HVBJOY while the NMI comes. After each wait it notes where the
; beam was, so that a wait that ends a line or a dot early or late shows in work RAM.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame     = $00                 ; word: NMIs taken
Flag      = $02                 ; byte: set by the NMI handler
IrqFlag   = $03                 ; byte: set by the IRQ handler
Count     = $04                 ; word: passes of the counting wait
Pad       = $06                 ; word: the first pad, copied while the auto-read runs
TimeOut   = $08                 ; word: what was left of the time-out
IrqFrom   = $0A                 ; word: where the IRQ came, the address pushed above P
Irqs      = $0C                 ; word: IRQs taken
Lines     = $0E                 ; byte: lines still to wait for
NmiFrom   = $90                 ; word: where the NMI came, the address pushed above P
Beam      = $10                 ; after each wait, the latched line and dot, two words
BeamEnd   = $90

Header "WAITS                ", Irq

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  lda #$FF
  sta $4201                     ; lets $2137 latch the counters
  ClearWords $00, BeamEnd
  sep #$20
  stz $4370                     ; HDMA on every line: one byte a line, from Shades, to COLDATA
  lda #$32
  sta $4371
  ldx #Shades
  stx $4372
  stz $4374
  lda #$80
  sta $420C
  lda #$81
  sta $4200                     ; NMI and the pads' auto-read
  cli

; With an 8-bit accumulator and 16-bit index registers throughout.
MainLoop:
  ldy #Beam

  ; The common main loop: the NMI handler sets the flag.
  stz Flag
@nmi_flag:
  lda Flag
  beq @nmi_flag
  jsr NoteBeam

  ; Counts while it waits for vertical blank to end.
  rep #$20
  stz Count
@count:
  inc Count
  sep #$20
  lda $4212
  rep #$20
  bmi @count
  sep #$20
  jsr NoteBeam

  ; Line 50 by the latched vertical counter.
@line:
  lda $213F                     ; sets the counters' byte order back
  lda $2137
  lda $213D
  cmp #50
  bne @line
  jsr NoteBeam

  ; The start of horizontal blank on eight lines, as a raster effect times its writes.
  lda #8
  sta Lines
@hblank:
  bit $4212
  bvs @hblank
@hblank_start:
  bit $4212
  bvc @hblank_start
  jsr NoteBeam
  dec Lines
  bne @hblank

  ; Any line from 100 on, by the latched vertical counter.
@line_from:
  lda $213F
  lda $2137
  lda $213D
  cmp #100
  bcc @line_from
  jsr NoteBeam

  ; TIMEUP at line 120 with interrupts masked.
  sei
  ldx #120
  stx $4209
  lda #$A1
  sta $4200
  lda $4211
@timeup:
  lda $4211
  bpl @timeup
  jsr NoteBeam
  lda #$81
  sta $4200
  lda $4211
  cli

  ; The IRQ handler's flag, at line 180.
  ldx #180
  stx $4209
  stz IrqFlag
  lda #$A1
  sta $4200
@irq_flag:
  lda IrqFlag
  beq @irq_flag
  jsr NoteBeam

  ; Asleep with interrupts masked until line 200, which wakes it without the IRQ being taken.
  sei
  ldx #200
  stx $4209
  lda #$A1
  sta $4200
  lda $4211
  wai
  jsr NoteBeam
  lda #$81
  sta $4200
  lda $4211
  cli

  ; RDNMI with NMI off: this frame's NMI is not taken.
  lda #$01
  sta $4200
  lda $4210
@rdnmi:
  lda $4210
  bpl @rdnmi
  jsr NoteBeam

  ; The pads' auto-read, copying the pad on each pass.
@auto_read:
  ldx $4218
  stx Pad
  lda $4212
  lsr
  bcs @auto_read
  jsr NoteBeam

  ; An answer that the sound CPU never gives, with a time-out.
  ldx #$0100
@sound:
  lda $2141
  cmp #$5A
  beq @answered
  dex
  bne @sound
@answered:
  stx TimeOut
  jsr NoteBeam

  ; The next vertical blank by HVBJOY, where the NMI comes into the wait.
  lda #$81
  sta $4200
@active:
  lda $4212
  bmi @active
@vblank:
  lda $4212
  bpl @vblank
  jsr NoteBeam
  jmp MainLoop

; The latched line and dot at Y, which moves on.
NoteBeam:
  lda $2137
  lda $213F
  ReadLatchedCounter $213D
  sta 0,y
  sep #$20
  ReadLatchedCounter $213C
  sta 2,y
  sep #$20
  iny
  iny
  iny
  iny
  rts

Nmi:
  rep #$30
  pha
  NoteNmi NmiFrom, Frame
  sep #$20
  lda #$01
  sta Flag
  rep #$20
  pla
  rti

Irq:
  rep #$30
  pha
  lda $4211                     ; acknowledges the IRQ
  inc Irqs
  lda 4,s
  sta IrqFrom
  sep #$20
  lda #$01
  sta IrqFlag
  lda #$81
  sta $4200                     ; no more IRQs
  rep #$20
  pla
  rti

Ignore:
  rti

; Two runs of 112 lines, a byte each.
Shades:
.repeat 2
  .byte $80 | 112
.repeat 112, i
  .byte $E0 | (i & $1F)
.endrepeat
.endrepeat
  .byte 0
