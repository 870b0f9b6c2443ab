; A cartridge as a raster-effect game writes one. Down the top of the picture it follows the beam
; without an IRQ handler: with interrupts masked it sets the timer to a line and sleeps by WAI,
; which the timer's IRQ ends without being taken, acknowledges it by TIMEUP, notes the line that
; the latched counters give, and bends the playfield's scroll or the backdrop there. A routine with
; 8-bit registers sets the scroll at three lines; one with 16-bit registers sets the backdrop at a
; dot of two more, by the H/V timer.
;
; Further down, interrupts on again, the timer's IRQ is taken for real: its handler mixes a table
; of the level's tiles into a checksum, and it takes so long that the NMI comes in the middle of
; it on most frames. Each handler saves what it changes and leaves by RTI. The main loop waits for
; the NMI's flag; the pad's A button moves the lines down, and B makes the IRQ's work longer.
.p816
.smart
.include "native.inc"

; Work RAM in bank $00.
Frame       = $0200             ; word: NMIs taken
NmisInIrq   = $0202             ; word: NMIs that came inside the IRQ handler
Irqs        = $0204             ; word: IRQs taken
Checksum    = $0206             ; word: what the IRQ handler has mixed
Wakes       = $0208             ; word: wakes by WAI with interrupts masked
WakeLines   = $020A             ; five words: the line of each wake this frame
LineSum     = $0214             ; word: the sum of all the lines of the wakes
Pad         = $0216             ; word: the first pad
InIrq       = $0218             ; byte: set while the IRQ handler runs
NmiDone     = $0219             ; byte: set by the NMI handler, cleared by the main loop
Offset      = $021A             ; word: how far A moves the lines down
Latched     = $021C             ; word: the line that the counters latched
WakeDots    = $021E             ; two words: the dot of each wake by the H/V timer this frame
WorkEnd     = $0230

Header "WAKE ON THE BEAM     ", Irq

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $80 ; forced blank while things are set up
  ClearWords Frame, WorkEnd
  sep #$20
  lda #$FF
  sta $4201                     ; the latch pin high: $2137 latches the counters
  lda #$0F
  sta $2100
  stz $420A                     ; VTIME's high bit
  lda #$81
  sta $4200                     ; NMI and the pads' auto-read
  cli

; With an 8-bit accumulator and 16-bit index registers.
MainLoop:
  lda NmiDone
  beq MainLoop
  stz NmiDone
  ReadPadAfterAutoRead Pad
  lda Pad
  and #$0080                    ; A
  beq @offset
  lda #12
@offset:
  sta Offset
  sep #$20
  sei
  jsr ScrollSplits
  jsr ColourSplits
  jsr ArmIrq
  cli
  bra MainLoop

; With 8-bit registers: sleeps until each of three lines and sets the playfield's scroll there.
ScrollSplits:
  php
  sep #$30
  ldx #0
@split:
  lda ScrollLine,x
  clc
  adc Offset
  jsr SleepToLine
  lda ScrollValue,x
  clc
  adc Frame
  sta $210D                     ; BG1HOFS, low then high
  stz $210D
  inx
  cpx #3
  bne @split
  plp
  rts

; With an 8-bit accumulator and index: the timer's IRQ at line A, WAI until it comes, and its
; acknowledgement; notes the line that the counters latched as the wake of slot X.
SleepToLine:
  sta $4209                     ; VTIME
  lda #$A1
  sta $4200                     ; NMI, the IRQ at VTIME, and the pads' auto-read
  wai
  lda $4211                     ; TIMEUP: acknowledges the IRQ, which was not taken
  lda #$81
  sta $4200                     ; the timer off
  lda $2137
  lda $213D
  sta Latched
  lda $213D
  and #$01
  sta Latched + 1
  lda $213F                     ; resets the counters' flip-flops
  rep #$21
  lda Latched
  adc LineSum
  sta LineSum
  inc Wakes
  txa
  and #$00FF
  asl
  tay
  lda Latched
  sta WakeLines,y
  sep #$20
  rts

; With 16-bit registers: sleeps until a dot of each of two lines in a row by the H/V timer and sets
; the backdrop there. Between setting the timer and the WAI it spins for a while that moves with the
; frame, on most frames past the second dot, so that the WAI finds the IRQ already pending.
ColourSplits:
  rep #$30
  ldx #0
@split:
  lda ColourLine,x
  clc
  adc Offset
  sta $4209                     ; VTIME, and its high bit
  lda ColourDot,x
  sta $4207                     ; HTIME, and its high bit
  sep #$20
  lda #$B1
  sta $4200                     ; NMI, the IRQ at HTIME of VTIME, and the pads' auto-read
  rep #$20
  lda Frame
  and #$001F
  tay
@spin:
  dey
  bpl @spin
  wai                           ; at once where the spin ran past the dot
  lda $4211                     ; TIMEUP, and HVBJOY beside it
  sep #$20
  lda #$81
  sta $4200
  lda $2137
  ReadLatchedCounter $213C
  sta WakeDots,x
  sep #$20
  ReadLatchedCounter $213D
  sta WakeLines + 6,x
  clc
  adc LineSum
  sta LineSum
  inc Wakes
  lda ColourValue,x
  eor Frame
  and #$7FFF
  sep #$20
  stz $2121
  sta $2122
  xba
  sta $2122
  lda $213F
  rep #$20
  inx
  inx
  cpx #4
  bne @split
  sep #$20
  rts

; The real IRQ near the foot of the picture, on a line that moves with the frame.
ArmIrq:
  lda Frame
  and #$07
  clc
  adc #196
  sta $4209                     ; VTIME
  lda #$A1
  sta $4200
  rts

ScrollLine:
  .byte 24, 56, 88
ScrollValue:
  .byte 3, 17, 40
ColourLine:
  .word 120, 121
ColourDot:
  .word 40, 60
ColourValue:
  .word $001F, $7C00

Nmi:
  EnterHandler
  rep #$20
  inc Frame
  sep #$20
  lda InIrq
  beq @done
  rep #$20
  inc NmisInIrq
  sep #$20
@done:
  lda #1
  sta NmiDone
  LeaveHandler

; Mixes the level's tiles into the checksum, twice over with B, and turns the timer off.
Irq:
  rep #$30
  pha
  phx
  phy
  php
  sep #$20
  lda $4211                     ; TIMEUP: acknowledges the IRQ
  lda #$81
  sta $4200
  lda #1
  sta InIrq
  rep #$20
  inc Irqs
  ldy #2
  bit Pad
  bpl @pass
  iny
@pass:
  ldx #0
@tile:
  lda Checksum
  asl
  adc Tiles,x
  eor #$A5A5
  sta Checksum
  inx
  inx
  cpx #256
  bne @tile
  dey
  bne @pass
  sep #$20
  stz InIrq
  plp
  rep #$30
  ply
  plx
  pla
  rti

Ignore:
  rti

Tiles:
.repeat 128, i
  .word (i * 389 + 17) & $FFFF
.endrepeat
