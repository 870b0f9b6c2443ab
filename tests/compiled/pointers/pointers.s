; A cartridge written as a C compiler and its library would have it: the vertical-blank handler is
; installed through a pointer in work RAM and reached by JML [pointer], the main loop picks each
; frame's work from a jump table through JMP (table,X), one piece of work is left through an
; address pushed for its RTS, and the pads are read once HVBJOY says that the auto-read is done.
; Beside the code lies a table in ROM that points at bytes which decode as a routine but are only
; data: the main loop adds them up. Some registers are reached by long addresses, as the compiler
; writes them.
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
Sprites   = $0100               ; 32 words: moved by the main loop, as a sprite table would be
SpritesEnd = $0140

Header "POINTERS AND TABLES  "

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords $00, SpritesEnd

  ; The handler's address, and its bank beside it.
  StoreLongPointer Handler, VblankHandler
  EnableNmi

MainLoop:
  AwaitFrame FrameDone
  ldx Step
  jmp (Steps,x)

Steps:
  .addr AddPad, PushedReturn, AddDecoy
StepsEnd:

; Every frame, whatever the step: the sprite table moves by the sum.
NextStep:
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
  inc
  inc
  cmp #StepsEnd - Steps
  bcc @keep
  lda #$0000
@keep:
  sta Step
  ShowAsBackdrop Sum
  jmp MainLoop

AddPad:
  lda Pad
  clc
  adc Sum
  sta Sum
  jmp NextStep

; Mix returns by RTS to the address pushed for it.
PushedReturn:
  pea Returned - 1
  jmp Mix

Returned:
  inc Returns
  jmp NextStep

AddDecoy:
  ldx DecoyTable
  ldy #DecoyEnd - Decoy
@add:
  lda $0000,x
  and #$00FF
  clc
  adc Sum
  sta Sum
  inx
  dey
  bne @add
  jmp NextStep

DecoyTable:
  .addr Decoy

Mix:
  lda Frame
  asl
  eor Sum
  sta Sum
  rts

; Data, though it reads as LDA #$1234, STA $0300, RTS.
Decoy:
  .byte $A9, $34, $12, $8D, $00, $03, $60
DecoyEnd:

; Saves what the handler may change, and calls it with the direct page at 0. The data bank is 0
; throughout.
Nmi:
  rep #$30
  pha
  phx
  phy
  phd
  lda #$0000
  tcd
  sep #$20
  lda f:$004210                 ; acknowledges the NMI
  rep #$20
  jsl CallHandler
  rep #$30
  pld
  ply
  plx
  pla
  rti

CallHandler:
  jml [Handler]

VblankHandler:
  SignalFrame Frame, Pad, FrameDone
  rtl

Ignore:
  rti
