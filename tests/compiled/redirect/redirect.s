; A cartridge as an action game written in assembly by a studio keeps its frame: the main loop
; sleeps by WAI until the NMI says that a frame has begun, then runs the frame three and four calls
; deep, in bank $00 and by JSL in bank $01. Its interrupt handlers steer the code that they
; interrupted by editing what the interrupt pushed:
;
; - The NMI handler restarts the stage. When the player holds L, R, Start and Select, it drops the
;   stack, builds a fresh frame on an empty one and returns into Restart; when the frame has lagged
;   three NMIs in a row, as it does once the enemies have multiplied, it rewrites the pushed
;   address and bank where they lie and returns into Restart with the stack as it was.
; - The timer's IRQ ends the frame's time slices by the flags it hands back: the collision scan
;   runs until the IRQ sets the pushed carry, the mixer until it clears the pushed overflow. Once
;   in a game, when it finds the score's tally at work, it sets the pushed m, and the tally goes on
;   with an 8-bit accumulator, adding up low bytes only, as the cheap tally of a slow frame.
; - Its code asks for services by COP, whose handler returns past the arguments that follow the
;   signature, none, one byte or a word as the service takes, and its breakpoints are BRKs whose
;   handler steps back over the signature, which is the first byte of the next instruction.
;
; The backdrop's colour is the score.
.p816
.smart
.include "native.inc"

; Work RAM in bank $00, which the code reaches by absolute addresses with the data bank at 0.
Frame      = $0200              ; word: NMIs taken
Restarts   = $0202              ; word: times Restart ran
Fresh      = $0204              ; word: restarts on an empty stack, for the pad
Kept       = $0206              ; word: restarts on the stack as it was, for the lag
FreshS     = $0208              ; word: S on entry to the last restart on an empty stack
KeptS      = $020A              ; word: the same, on the stack as it was
Irqs       = $020C              ; word: IRQs taken
Carries    = $020E              ; word: collision scans that the IRQ ended by the carry
Overflows  = $0210              ; word: mixes that it ended by the overflow
Narrowed   = $0212              ; word: tallies that it narrowed to bytes
Scans      = $0214              ; word: passes of the collision scan
Mixes      = $0216              ; word: passes of the mixer
Hits       = $0218              ; word: what the scan adds up
Mixed      = $021A              ; word: what the mixer adds up
Score      = $021C              ; word: what the tallies add up
Services   = $021E              ; word: COPs taken
Sounds     = $0220              ; word: the sum of the sound effects asked for
Spawns     = $0222              ; word: the sum of the kinds asked for
Marks      = $0224              ; word: BRKs taken
Steps      = $0226              ; word: instructions run after a BRK's step back
Pad        = $0228              ; word: the first pad
Held       = $022A              ; word: nonzero while the reset combination is held
Busy       = $022C              ; word: nonzero while the main loop runs a frame
Lag        = $022E              ; word: NMIs in a row that found it busy
Ready      = $0230              ; word: nonzero once an NMI has begun a frame for it
Passes     = $0232              ; word: passes of the physics this frame, more as enemies come
Aged       = $0234              ; word: frames since the restart
Slice      = $0236              ; word: which slice runs, for the IRQ
IrqLine    = $0238              ; word: the line of the next IRQ
Lagged     = $023A              ; word: NMIs that found the main loop busy
FreshBusy  = $023C              ; word: restarts on an empty stack that cut a frame short
WorkEnd    = $0240
ObjX       = $0400              ; 64 words each
ObjY       = $0480
ObjVX      = $0500
ObjVY      = $0580

StackTop   = $1FFF
ResetCombo = $3030              ; L, R, Start and Select, as the auto-read lays them out
LagLimit   = 3

SliceScan   = 1                 ; the IRQ ends it by the carry
SliceMix    = 2                 ; by the overflow
SliceTally  = 3                 ; it narrows it, once

Header "REDIRECTED RETURNS   ", Irq, Service, Breakpoint

; --- Bank $00 ------------------------------------------------------------------------------------
.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords Frame, WorkEnd
  lda #60
  sta IrqLine
  sta $4209                     ; VTIME
  sep #$20
  lda #$A1
  sta $4200                     ; NMI, the IRQ at VTIME, and the pads' auto-read
  rep #$20
  bra Start

; Where the NMI handler sends the game back to the stage's start, with whatever stack it was
; handed and whatever widths. The handler has counted which kind of restart it is.
Restart:
  rep #$30
  tsx
  inc Restarts
  lda Lag
  cmp #LagLimit
  bcc @fresh
  stx KeptS
  bra Start
@fresh:
  stx FreshS
Start:
  lda #$0000
  tcd
  sep #$20
  pha
  plb
  rep #$20
  stz Busy
  stz Lag
  stz Ready
  stz Slice
  stz Aged
  lda #1
  sta Passes
  ldx #$7E                      ; the enemies start out again
@place:
  txa
  asl
  asl
  asl
  sta ObjX,x
  eor #$01F0
  sta ObjY,x
  txa
  and #$000E
  inc
  sta ObjVX,x
  eor #$0007
  sta ObjVY,x
  dex
  dex
  bpl @place
  cli

; With 16-bit registers throughout.
MainLoop:
  wai
AfterWai:
  lda Ready
  beq MainLoop
  stz Ready
  inc Busy
  jsr RunFrame
  stz Busy
  bra MainLoop

RunFrame:
  inc Aged
  lda Aged                      ; an enemy more every four frames
  lsr
  lsr
  inc
  sta Passes
  jsl Physics
  cop ServiceSync
  jsr AddScore
  cop ServiceSound
  .byte 5
  jsr Mix
  cop ServiceSpawn
  .word $0102
  ShowAsBackdrop Score
  rts

; The score adds up a table in ROM, by words, or by bytes once the IRQ has narrowed it.
AddScore:
  jsr Tally
  .byte $00                     ; a breakpoint, whose handler steps back to the INC
  inc Steps
  rts

Tally:
  ldx #0
  lda #SliceTally
  sta Slice
@add:
  lda Points,x
  clc
  adc Score
  sta Score
  inx
  inx
  cpx #Points_end - Points
  bne @add
  rep #$20                      ; back to words, whichever it ended with
  stz Slice
  rts

Mix:
  ldx #0
  jsr MixVoices
  rts

; Mixes until the IRQ clears the overflow.
MixVoices:
  sep #$40
  lda #SliceMix
  sta Slice
@voice:
  lda ObjVX,x
  eor Mixed
  sta Mixed
  inc Mixes
  txa
  inc
  inc
  and #$007E
  tax
  bvs @voice
  rts

; With an 8-bit accumulator: the NMI begins a frame, reads the pad, and restarts the stage where
; the pad or the lag says so.
Nmi:
  SaveForHandler
  lda $4210                     ; acknowledges the NMI
  ReadPadAfterAutoRead Pad
  inc Frame
  lda Pad
  cmp #ResetCombo
  beq @combo
  stz Held
  bra @lag
@combo:
  lda Held
  bne @lag
  inc Held
  inc Fresh
  lda Busy
  beq @drop
  inc FreshBusy
@drop:
  stz Lag
  ; Drops everything the stack holds and returns into Restart from an empty one, with 16-bit
  ; registers and interrupts let in.
  ldx #StackTop
  txs
  phk
  pea Restart
  sep #$20
  lda #$00
  pha
  rti
.a16
@lag:
  lda Busy
  beq @caught_up
  inc Lagged
  inc Lag
  lda Lag
  cmp #LagLimit
  bcc @begin
  ; Rewrites the address and the bank that the NMI pushed, below what the handler saved.
  inc Kept
  lda #Restart
  sta 11,s
  sep #$20
  lda #^Restart
  sta 13,s
  rep #$20
  stz Busy
  bra @begin
@caught_up:
  stz Lag
@begin:
  lda #1
  sta Ready
  LeaveHandler

; Ends whichever slice runs by the flags that it hands back.
Irq:
  SaveForHandler
  lda $4211                     ; acknowledges the IRQ
  rep #$20
  inc Irqs
  lda IrqLine                   ; the next one 70 lines down, past the picture back to the top
  clc
  adc #70
  cmp #225
  bcc @line
  sbc #210
@line:
  sta IrqLine
  sta $4209                     ; VTIME
  sep #$20
  lda Slice
  cmp #SliceScan
  beq @scan
  cmp #SliceMix
  beq @mix
  cmp #SliceTally
  bne @done
  rep #$20
  lda Narrowed
  bne @done
  inc Narrowed
  sep #$20
  lda 10,s                      ; the pushed P
  ora #$20
  sta 10,s
  bra @ended
@scan:
.a8
  lda 10,s
  ora #$01
  sta 10,s
  rep #$20
  inc Carries
  bra @ended
@mix:
.a8
  lda 10,s
  and #$BF
  sta 10,s
  rep #$20
  inc Overflows
@ended:
  rep #$20
  stz Slice
@done:
  LeaveHandler

; Services, by the COP's signature: how many bytes of arguments follow it and where it goes.
ServiceSync  = 0
ServiceSound = 1
ServiceSpawn = 2

ArgumentBytes:
  .word 0, 1, 2
ServiceHandlers:
  .addr Sync, Sound, Spawn

; With 16-bit registers: finds the signature through the pushed address, runs the service with its
; arguments' address in Y, and returns past them.
Service:
  SaveForHandler
  rep #$20
  inc Services
  lda 11,s
  tay                           ; the arguments
  dec
  tax
  lda $0000,x                   ; the signature, in bank $00 as all the callers are
  and #$00FF
  asl
  tax
  lda 11,s
  clc
  adc ArgumentBytes,x
  sta 11,s
  jsr (ServiceHandlers,x)
  LeaveHandler

Sync:
  rts

Sound:
  lda $0000,y
  and #$00FF
  clc
  adc Sounds
  sta Sounds
  rts

Spawn:
  lda $0000,y
  clc
  adc Spawns
  sta Spawns
  rts

; A breakpoint's signature is the next instruction's opcode: steps back over it.
Breakpoint:
  SaveForHandler
  rep #$20
  inc Marks
  lda 11,s
  dec
  sta 11,s
  LeaveHandler

Ignore:
  rti

Points:
.repeat 512, i
  .word (i * 2654 + 97) & $FFFF
.endrepeat
Points_end:

; --- Bank $01 ------------------------------------------------------------------------------------
.segment "FAR"
; With 16-bit registers: moves the enemies, as many passes as there are, then scans them for
; collisions until the IRQ ends the slice.
Physics:
  ldy Passes
@pass:
  jsr Integrate
  dey
  bne @pass
  jsr Collide
  rtl

Integrate:
  ldx #$7E
@move:
  lda ObjX,x
  clc
  adc ObjVX,x
  cmp #$0100
  bcc @x
  lda ObjVX,x                   ; off the side: turns back
  eor #$FFFF
  inc
  sta ObjVX,x
  lda ObjX,x
@x:
  sta ObjX,x
  lda ObjY,x
  clc
  adc ObjVY,x
  and #$01FF
  sta ObjY,x
  dex
  dex
  bpl @move
  rts

; Scans until the IRQ sets the carry.
Collide:
  ldx #0
  clc
  lda #SliceScan
  sta Slice
@scan:
  lda ObjX,x
  eor ObjY,x
  eor Hits
  sta Hits
  inc Scans
  txa
  inc
  inc
  and #$007E
  tax
  bcc @scan
  rts
