; The frame: a scene prepares it and waits, and the NMI presents it.

.segment "VARIABLES"
field_count:     .res 2         ; NMIs since power-on.
frame_count:     .res 2         ; Frames presented since the scene faded in.
interrupts:      .res 1         ; For NMITIMEN.
irq_count:       .res 2

.macro enter_interrupt
  rep #$38
  pha
  phx
  phy
  phb
  phd
  lda #0
  tcd
  pea $8080
  plb
  plb
  a8
.endmacro

.macro leave_interrupt
  a16
  pld
  plb
  ply
  plx
  pla
  rti
.endmacro

; The program knows $80:80AF to $80:80D3 as the place where the game waits.
fixed_segment "WAIT", $8080AF

; Has the frame presented, spinning meanwhile. Keeps X and Y.
WaitFrame:
  php
  a8
  inc frame_ready
@spin:
  lda frame_ready
  bne @spin
  plp
  .a16
  rtl

; The same, with the processor asleep.
SleepFrame:
  php
  a8
  inc frame_ready
@sleep:
  wai
  lda frame_ready
  bne @sleep
  plp
  .a16
  rtl

.assert * <= $8080D4, lderror, "the wait is too long"

.segment "CODE"
StartInterrupts:
  a8
  lda RDNMI
  put interrupts, NMI_AND_PADS
  sta NMITIMEN
  a16
  cli
  rtl

; The handlers run in bank $00, and so does what they call with JSR.
Nmi:
  enter_interrupt
  lda RDNMI
  lda frame_ready
  beq @late
  a16
  jsl PresentFrame
  jsr ReadPad
  inc frame_count
  a8
  stz frame_ready
@late:
  jsr SoundTick
  a16
  inc field_count
  leave_interrupt

Irq:
  enter_interrupt
  lda TIMEUP
  jsl EndBattleGround
  a16
  inc irq_count
  leave_interrupt

ReadPad:
  a8
@busy:
  lda HVBJOY
  lsr
  bcs @busy
  a16
  lda JOY1
  tax
  eor pad_held
  stx pad_held
  and pad_held
  sta pad_pressed
  rts
