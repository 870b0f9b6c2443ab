; A cartridge whose work each frame lies at addresses of its bank $00 that share their low 16 bits
; with waits that the run loop knows in a bank of another program: a dispatch through a table of
; handlers at one, writes to the palette and reads of the multiplier at others. Nothing waits
; there, so compiled code runs them where they stand, as it would anywhere else.
;
; The backdrop's colour is what the handlers have added up.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frames = $00                    ; word: NMIs taken
Done   = $02                    ; word: set by the NMI for the main loop
Sum    = $04                    ; word: what the handlers have added up
Passes = $06                    ; word: dispatches made
Pad    = $08                    ; word

Turns = 48                      ; dispatches a frame

Header "LOW BITS             "

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords Frames, Pad + 2
  EnableNmi

; With a 16-bit accumulator and 16-bit index registers.
MainLoop:
  AwaitFrame Done
  ldy #Turns
@turn:
  tya
  and #$0003
  asl
  tax
  jsr Dispatch
  dey
  bne @turn
  ShowAsBackdrop Sum
  bra MainLoop

Nmi:
  EnterHandler
  rep #$20
  SignalFrame Frames, Pad, Done
  LeaveHandler

Ignore:
  rti

; Each handler adds a product of the multiplier to Sum and returns to Dispatch's caller.
.segment "DISPATCH"
Dispatch:                       ; at $849E
  jmp (Handlers,x)
Multiply:                       ; at $84A1: A's low byte times the pass, into the multiplier
  sep #$20
  sta $4202
  lda Passes
  sta $4203
  rep #$20
  inc Passes
  rts

.segment "PALETTE"
AddProduct:                     ; at $84B2: what the multiplier gives, into Sum
  lda $4216
  clc
  adc Sum
  sta Sum
  sep #$20
  lda #$00
  sta $2121
  rep #$20
  rts

.segment "HANDLERS"
Handlers:
  .addr First, Second, Third, Fourth
First:
  lda #$0003
  jsr Multiply
  jmp AddProduct
Second:
  lda #$0005
  jsr Multiply
  jmp AddProduct
Third:
  lda #$0007
  jsr Multiply
  jmp AddProduct
Fourth:
  lda #$000B
  jsr Multiply
  jmp AddProduct
