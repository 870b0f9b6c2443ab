; A cartridge on a HiROM board with fast ROM whose every frame is objects, as a game written in C
; has them: each of 32 objects holds a long pointer to its handler, which the main loop calls
; through JML [pointer], and one kind of handler picks its work by a switch, a JMP (table,X) into
; itself. The handlers lie in bank $C1, below $8000.
;
; The backdrop's colour is what the handlers have added up.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame     = $00                 ; word: frames counted by the vertical-blank handler
FrameDone = $02                 ; word: set by that handler, cleared by the main loop
Handler   = $04                 ; long: what the NMI calls
Pad       = $08                 ; word: the first pad, as auto-read
Index     = $0A                 ; word: the object being run, times 8
Sum       = $0C                 ; word: what the handlers added up
Call      = $10                 ; long: the handler that the main loop calls
Cases     = $14                 ; word: counted by the switch's cases
Objects   = $0200               ; 8 bytes each: the handler (long and a pad byte), x and y
Count     = 32

; --- Bank $C0 from $8000, which bank $00 reaches too ---------------------------------------------
.segment "CODE"
FastVectors

Reset:
  EnterNativeModeFast
  rep #$20

  ; The objects take the kinds of handler in turn.
  ldx #$0000
  ldy #$0000
@object:
  phx
  tya
  and #$0003
  asl
  asl
  tax
  lda f:Kinds,x
  sta Call
  lda f:Kinds + 2,x
  plx
  sta Objects + 2,x
  lda Call
  sta Objects,x
  tya
  sta Objects + 4,x
  stz Objects + 6,x
  txa
  clc
  adc #8
  tax
  iny
  cpy #Count
  bne @object

  ; The vertical-blank handler's address, and its bank beside it.
  StoreLongPointer Handler, VblankHandler
  EnableNmi

MainLoop:
  AwaitFrame FrameDone
  ldx #$0000
@next:
  stx Index
  lda Objects,x
  sta Call
  lda Objects + 1,x
  sta Call + 1
  jsl CallObject
  lda Index
  clc
  adc #8
  tax
  cpx #Count * 8
  bne @next
  ShowAsBackdrop Sum
  jmp MainLoop

CallObject:
  jml [Call]

Nmi:
  NmiThroughPointer Handler, CallHandler, Handled

; --- Bank $C1 below $8000 ------------------------------------------------------------------------
.segment "FAR"
VblankHandler:
  SignalFrame Frame, Pad, FrameDone
  rtl

; Each handler is given the object in Index.
Walk:
  ldx Index
  lda Objects + 4,x
  and #$0003
  asl
  tax
  jmp (.loword(WalkCases),x)

WalkCases:
  .addr .loword(WalkOn), .loword(WalkFar), .loword(Step), .loword(Turn)

WalkOn:
  ldx Index
  lda Objects + 4,x
  clc
  adc #3
  sta Objects + 4,x
  bra Walked
WalkFar:
  ldx Index
  lda Objects + 4,x
  adc #5
  sta Objects + 4,x
  bra Walked
Step:
  ldx Index
  inc Objects + 4,x
  bra Walked
Turn:
  ldx Index
  lda Objects + 4,x
  eor #$0101
  sta Objects + 4,x
Walked:
  inc Cases
  lda Objects + 4,x
  adc Sum
  sta Sum
  rtl

Fall:
  ldx Index
  lda Objects + 6,x
  inc
  sta Objects + 6,x
  eor Sum
  sta Sum
  rtl

Spin:
  ldx Index
  lda Objects + 4,x
  eor Objects + 6,x
  sta Objects + 4,x
  rtl

Follow:
  ldx Index
  lda Pad
  clc
  adc Objects + 4,x
  sta Objects + 6,x
  rtl

; The kinds of handler, a long pointer and a pad byte each.
Kinds:
  .faraddr Walk
  .byte 0
  .faraddr Fall
  .byte 0
  .faraddr Spin
  .byte 0
  .faraddr Follow
  .byte 0

; --- The header, as a HiROM board with fast ROM has it --------------------------------------------
FastHiromHeader "OBJECTS              "
