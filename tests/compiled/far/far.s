; A cartridge on a HiROM board with fast ROM, laid out as a C compiler and its library lay out a
; game there: the vectors lead from bank $00 straight into the fast banks, and the code lies in
; banks $C0 and $C1, some of it below $8000, where only those banks reach it. The vertical-blank
; handler is installed through a long pointer in work RAM and reached by JML [pointer]; the main
; loop calls each frame's step through a table of long pointers in ROM; one step picks its work
; through JSR (table,X) in its own bank, one goes on at an address pushed for an RTS, one adds up
; bytes that a long pointer in ROM names, which decode as a routine but are only data, one reads a
; table in ROM below $8000 through its own data bank, and one goes on by an RTS to an address from
; a table. The pads are read once HVBJOY says that the auto-read is done.
;
; The backdrop's colour is what the steps have added up.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame     = $00                 ; word: frames counted by the handler
FrameDone = $02                 ; word: set by the handler, cleared by the main loop
Handler   = $04                 ; long: what the NMI calls
Pad       = $08                 ; word: the first pad, as auto-read
Step      = $0A                 ; word: the next step, an index into Steps
Sum       = $0C                 ; word: what the steps added up
Returns   = $0E                 ; word: counted where the pushed address leads
Call      = $10                 ; long: the step that the main loop calls
Picks     = $14                 ; word: counted by the routines of the jump table
Bytes     = $18                 ; long: what the decoy's pointer names
Dispatches = $1C                ; word: counted where the RTS through a table leads
Sprites   = $0100               ; 32 words: moved by the main loop, as a sprite table would be
SpritesEnd = $0140

; --- Bank $C0 from $8000, which bank $00 reaches too ---------------------------------------------
.segment "CODE"
FastVectors

Reset:
  EnterNativeModeFast
  ClearWords $00, SpritesEnd

  ; The handler's address, and its bank beside it.
  StoreLongPointer Handler, VblankHandler
  EnableNmi

MainLoop:
  lda FrameDone
  beq MainLoop
Woken:
  stz FrameDone
  ldx Step
  lda f:Steps,x
  sta Call
  lda f:Steps + 1,x
  sta Call + 1
  jsl CallStep
Stepped:
  ; Every frame, whatever the step: the sprite table moves by the sum.
  ldx #SpritesEnd - Sprites - 2
@move:
  lda Sprites,x
  clc
  adc Sum
  sta Sprites,x
  dex
  dex
  bpl @move
  lda Step
  clc
  adc #3
  cmp #StepsEnd - Steps
  bcc @keep
  lda #$0000
@keep:
  sta Step
  ShowAsBackdrop Sum
  jmp MainLoop

CallStep:
  jml [Call]

Nmi:
  NmiThroughPointer Handler, CallHandler, Handled

; --- Bank $C0 below $8000 ------------------------------------------------------------------------
.segment "LOWCODE"
AddPad:
  lda Pad
  clc
  adc Sum
  sta Sum
  rtl

; --- Bank $C1 below $8000 ------------------------------------------------------------------------
.segment "FAR"
VblankHandler:
  SignalFrame Frame, Pad, FrameDone
  rtl

; What the frame counter picks, through a table in this bank.
PickStep:
  lda Frame
  and #$0003
  asl
  tax
  jsr (.loword(PickTable),x)
  rtl

PickTable:
  .addr .loword(PickAdd), .loword(PickFlip), .loword(PickShift), .loword(PickAdd)

PickAdd:
  lda Sum
  clc
  adc #$0011
  sta Sum
  inc Picks
  rts

PickFlip:
  lda Sum
  eor #$0101
  sta Sum
  inc Picks
  rts

PickShift:
  lda Sum
  lsr
  adc #$0300
  sta Sum
  inc Picks
  rts

; Mix returns by RTS to the address pushed for it.
PushedReturn:
  pea .loword(Returned - 1)
  jmp Mix

Returned:
  inc Returns
  rtl

Mix:
  lda Frame
  asl
  eor Sum
  sta Sum
  rts

AddDecoy:
  lda f:DecoyPointer
  sta Bytes
  lda f:DecoyPointer + 1
  sta Bytes + 1
  ldy #$0000
@add:
  lda [Bytes],y
  and #$00FF
  clc
  adc Sum
  sta Sum
  iny
  cpy #DecoyEnd - Decoy
  bne @add
  rtl

; Data, though it reads as LDA #$1234, STA $0300, RTS.
Decoy:
  .byte $A9, $34, $12, $8D, $00, $03, $60
DecoyEnd:

; With the data bank at its own, as code on this board has it: absolute addresses below $8000 read
; ROM here, not work RAM.
AddTable:
  phb
  phk
  plb
  ldx #TableEnd - Table - 2
@next:
  lda .loword(Table),x
  clc
  adc Sum
  sta Sum
  dex
  dex
  bpl @next
  plb
  rtl

; Picks its work by an RTS to an address less one from a table in the upper half of the bank.
RtsDispatch:
  lda Frame
  and #$0002
  tax
  lda f:RtsTable,x
  pha
  rts
Doubled:
  asl Sum
  inc Dispatches
  rtl
Negated:
  lda Sum
  eor #$FFFF
  sta Sum
  inc Dispatches
  rtl

; The steps, one a frame in turn.
Steps:
  .faraddr AddPad, PickStep, PushedReturn, AddDecoy, AddTable, RtsDispatch
StepsEnd:

DecoyPointer:
  .faraddr Decoy

Table:
  .word $0102, $0304, $0506, $0708
TableEnd:

; --- Bank $C1 from $8000 -------------------------------------------------------------------------
.segment "TABLES"
RtsTable:
  .addr .loword(Doubled - 1), .loword(Negated - 1)

; --- The header, as a HiROM board with fast ROM has it --------------------------------------------
FastHiromHeader "FAR BANKS            "
