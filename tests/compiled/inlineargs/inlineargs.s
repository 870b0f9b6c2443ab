; A cartridge on a LoROM board with fast ROM, written by hand in assembly by a team that saves every
; byte it can: its library routines take their arguments from the bytes written right after the
; call. The callee finds them through its return address on the stack and puts that address back
; advanced past them, so the caller goes on after its arguments. PrintText takes a string ended by
; a zero, as long as it is; SetVideo a register and the word for it; LongFill, called by JSL, a long
; address and a length; AddBytes a count and that many bytes; SetNmiHandler the long address of the
; handler that the NMI is to call through a vector in work RAM. Jump2 takes the address of a
; handler and jumps there in place of returning, so that the handler returns for its caller.
; Others call the team's smaller routines on the way through their arguments: ShowText puts each
; character of its string on the status line by JSR PutStatus, ShowFar by JSL PutStatusFar in the
; other bank, and SetColour hands its colour to WriteColour, which points the direct page at the
; video registers with the caller's page kept on the stack.
;
; The code lies in two banks: the main loop, the text and the video in bank $80, the level's work
; and the handlers that it names in bank $81. Every frame the main loop waits for the NMI's flag,
; prints, sets two scroll registers, shows the status line, sets two colours, does the level's work, moves by the pad and picks the NMI's
; handler by whether Start is held; each call is followed by a count of the calls come back from.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame      = $00                ; word: frames counted by the NMI's handlers
FrameDone  = $02                ; word: set by the handlers, cleared by the main loop
NmiVec     = $04                ; long: the handler that the NMI calls
Pad        = $08                ; word: the first pad, as auto-read
TextPtr    = $0A                ; word: the byte before the string in hand
Cursor     = $0C                ; word: where the next character goes in the text buffer
TextSum    = $0E                ; word: the characters printed, added up
Prints     = $10                ; word: strings printed
VideoSum   = $12                ; word: the words that SetVideo wrote, added up
LastReg    = $14                ; word: the register that SetVideo wrote last
LastWord   = $16                ; word: and what it wrote there
ArgPtr     = $18                ; long: LongFill's arguments, the byte before them
FillPtr    = $1B                ; long: what LongFill fills
FillLen    = $1E                ; word: how many bytes
Fills      = $20                ; word: calls to LongFill
BytesSum   = $22                ; word: what AddBytes added up
BytesCount = $24                ; word: the count of its last call
AddCalls   = $26                ; word: calls to AddBytes
Walks      = $28                ; word: moves by the walk's handler
Jumps      = $2A                ; word: moves by the jump's handler
NmisA      = $2C                ; word: frames that the first NMI handler ran
NmisB      = $2E                ; word: frames that the second ran
Loops      = $30                ; word: passes of the main loop
Afters     = $32                ; word: calls come back from, counted right after each
Vector     = $34                ; word: where Jump2 jumps
HeroX      = $36                ; word: moved by the handlers of Jump2
StatusPtr  = $38                ; word: the byte before the status text in hand
StatusAt   = $3A                ; word: where the next character goes on the status line
StatusSum  = $3C                ; word: the characters that PutStatus put, added up
StatusXor  = $3E                ; word: those of PutStatusFar, exclusive-ored
Shows      = $40                ; word: status texts shown
Colours    = $42                ; word: colours written
ColourSum  = $44                ; word: the colours, added up
LastColour = $46                ; word: the colour written last
TextBuffer = $0100              ; 256 bytes, written round and round
TextEnd    = $0200
StatusLine = $0200              ; 32 bytes, written round and round
StatusEnd  = $0220

; In the auto-read word.
ButtonB     = $8000
ButtonStart = $1000
ButtonA     = $0080

FastHeader "INLINE ARGUMENTS     ", $30, $00, $08, $00

.segment "CODE"
  FastVectors

Reset:
  EnterNativeModeFast
  ClearWords $00, StatusEnd
  jsl SetNmiHandler
  .faraddr FrameHandlerA
  inc Afters
  EnableNmi

MainLoop:
  lda FrameDone
  beq MainLoop
  stz FrameDone
  inc Loops
  jsr PrintText
  .asciiz "FRAME"
AfterFrameText:
  inc Afters
  lda Pad
  bit #ButtonA
  beq Dashes
  jsr PrintText
  .asciiz "A PRESSED!"
AfterPressed:
  inc Afters
Dashes:
  ldx #3
Dash:
  phx
  jsr PrintText
  .asciiz "-"
AfterDash:
  plx
  dex
  bne Dash
  jsr SetVideo
  .byte $0D                     ; BG1HOFS
  .word $0123
AfterVideo1:
  inc Afters
  jsr SetVideo
  .byte $10                     ; BG2VOFS
  .word $0042
AfterVideo2:
  inc Afters
  jsr ShowText
  .asciiz "LIVES"
AfterShow:
  inc Afters
  jsr ShowFar
  .asciiz "level 9"
AfterShowFar:
  inc Afters
  jsr SetColour
  .byte 1
  .word $7FFF
AfterColour1:
  inc Afters
  jsr SetColour
  .byte 17
  .word $001F
AfterColour2:
  inc Afters
  jsl LevelWork
  inc Afters
  jsr Move
AfterMove:
  inc Afters
  lda Pad
  bit #ButtonStart
  bne SecondHandler
  jsl SetNmiHandler
  .faraddr FrameHandlerA
AfterSetA:
  inc Afters
  jmp MainLoop
SecondHandler:
  jsl SetNmiHandler
  .faraddr FrameHandlerB
AfterSetB:
  inc Afters
  jmp MainLoop

; The hero walks, or jumps while B is held: the handler returns to Move's caller.
Move:
  lda Pad
  bit #ButtonB
  bne @jump
  jsr Jump2
  .addr Walk
@jump:
  jsr Jump2
  .addr Jump

; Prints the string after the call, with 16-bit registers, and returns past its terminator.
PrintText:
  pla                           ; the return address: the last byte of the call
  sta TextPtr
  ldy #1
  sep #$20
@next:
  lda (TextPtr),y
  beq @end
  ldx Cursor
  sta TextBuffer,x
  inx
  cpx #TextEnd - TextBuffer
  bcc @keep
  ldx #0
@keep:
  stx Cursor
  rep #$20
  and #$00FF
  clc
  adc TextSum
  sta TextSum
  sep #$20
  iny
  bra @next
@end:
  rep #$20
  tya
  clc
  adc TextPtr                   ; the terminator, which the RTS steps over
  pha
  inc Prints
  rts

; Writes the word after the call to the register of the byte before it: twice, low byte first, to
; the scroll registers, and once to the rest. Any widths.
SetVideo:
  php
  rep #$30
  lda 2,s                       ; the return address, past the flags
  tax
  lda a:2,x
  sta LastWord
  clc
  adc VideoSum
  sta VideoSum
  lda a:1,x
  and #$00FF
  sta LastReg
  tax
  sep #$20
  lda LastWord
  sta $2100,x
  cpx #$000D
  bcc @once
  lda LastWord + 1
  sta $2100,x
@once:
  rep #$20
  lda 2,s
  clc
  adc #3
  sta 2,s
  plp
  rts

; Shows the string after the call on the status line, a character at a time, and returns past its
; terminator. With 16-bit registers.
.a16
.i16
ShowText:
  plx                           ; the return address: the last byte of the call
  stx StatusPtr
  ldy #0
  sep #$20
@next:
  iny
  lda (StatusPtr),y
  beq @end
  jsr PutStatus
  bra @next
@end:
  rep #$21                      ; and the carry clear
  tya
  adc StatusPtr                 ; the terminator, which the RTS steps over
  pha
  inc Shows
  rts

; Puts the character in A on the status line and adds it up. With an 8-bit accumulator.
.a8
PutStatus:
  ldx StatusAt
  sta StatusLine,x
  rep #$21
  and #$00FF
  adc StatusSum
  sta StatusSum
  txa
  inc a
  and #StatusEnd - StatusLine - 1
  sta StatusAt
  sep #$20
  rts

; The same by the routine in the other bank, which takes the whole accumulator: the return address
; stays on the stack and is advanced in place. With 16-bit registers.
.a16
ShowFar:
  lda 1,s                       ; the last byte of the call
  sta StatusPtr
  ldy #0
@next:
  iny
  lda (StatusPtr),y
  and #$00FF
  beq @end
  jsl PutStatusFar
  bra @next
@end:
  tya
  clc
  adc 1,s
  sta 1,s
  inc Shows
  rts

; Writes the word after the call to the colour of the byte before it. Any widths.
SetColour:
  php
  rep #$30
  lda 2,s                       ; the return address, past the flags
  tax
  clc
  adc #3
  sta 2,s                       ; past the arguments, before they are read
  lda a:1,x
  and #$00FF
  tay
  lda a:2,x
  jsr WriteColour
  plp
  rts

; Writes the colour in A to the entry in Y through the direct page of the video registers, and keeps
; count of it. With 16-bit registers.
WriteColour:
  phd
  pha
  lda #$2100
  tcd
  sep #$20
  tya
  sta $21                       ; CGADD
  lda 1,s
  sta $22                       ; CGDATA, the low byte first
  lda 2,s
  sta $22
  rep #$20
  pla
  pld
  sta LastColour
  clc
  adc ColourSum
  sta ColourSum
  inc Colours
  rts

; Jumps to the handler whose address follows the call, with the return address dropped.
Jump2:
  plx                           ; the last byte of the call
  lda a:1,x
  sta Vector
  jmp (Vector)

Walk:
  inc Walks
  inc HeroX
  rts

Jump:
  inc Jumps
  dec HeroX
  rts

Nmi:
  NmiThroughPointer NmiVec, CallNmiHandler, NmiReturned

; The handler for frames without Start.
FrameHandlerA:
  inc Frame
  inc NmisA
  sep #$20
  ReadPadAfterAutoRead Pad
  lda #$0001
  sta FrameDone
  rtl

; --- Bank $81: the level's work, and the handlers that it names -------------------------------
.segment "FAR"

; The level's work, called with 16-bit registers.
LevelWork:
  lda Frame
  jsl LongFill
  .faraddr $7E2000
  .word 64
AfterFill1:
  inc Afters
  lda #$005A
  jsl LongFill
  .faraddr $7F8000
  .word 16
AfterFill2:
  inc Afters
  jsr AddBytes
  .byte 3, 10, 20, 30
AfterAdd1:
  inc Afters
  jsr AddBytes
  .byte 5, 1, 2, 3, 4, 5
AfterAdd2:
  inc Afters
  jsr AddBytes
  .byte 0
AfterAdd3:
  inc Afters
  rtl

; Fills with the low byte of A as many bytes as the word after the call says, from the long address
; before it. Any widths.
LongFill:
  php
  rep #$30
  pha
  lda 4,s                       ; the return address, past A and the flags
  sta ArgPtr
  lda 5,s
  sta ArgPtr + 1
  ldy #1
  lda [ArgPtr],y
  sta FillPtr
  ldy #2
  lda [ArgPtr],y
  sta FillPtr + 1
  ldy #4
  lda [ArgPtr],y
  sta FillLen
  tay
  sep #$20
  lda 1,s                       ; the byte to fill with
@fill:
  dey
  sta [FillPtr],y
  bne @fill
  rep #$20
  inc Fills
  lda 4,s
  clc
  adc #5
  sta 4,s
  pla
  plp
  rtl

; Adds up the bytes after the call, as many as the first of them says, and returns past them. With
; 16-bit registers.
AddBytes:
  phb
  phk
  plb
  lda 2,s                       ; the return address, past the bank
  tax
  lda a:1,x
  and #$00FF
  sta BytesCount
  tay
  beq @done
@add:
  inx
  lda a:1,x
  and #$00FF
  clc
  adc BytesSum
  sta BytesSum
  dey
  bne @add
@done:
  inx                           ; the last byte
  txa
  sta 2,s
  inc AddCalls
  plb
  rts

; Points the NMI's vector at the handler whose long address follows the call. Any widths.
SetNmiHandler:
  php
  phb
  rep #$30
  lda 3,s                       ; the return address, past the bank and the flags
  tax
  sep #$20
  lda 5,s                       ; the caller's bank, where the address lies
  pha
  plb
  rep #$20
  lda a:1,x
  sta NmiVec
  lda a:2,x
  sta NmiVec + 1
  lda 3,s
  clc
  adc #3
  sta 3,s
  plb
  plp
  rtl

; The handler for frames with Start held.
FrameHandlerB:
  inc Frame
  inc NmisB
  sep #$20
  ReadPadAfterAutoRead Pad
  lda #$0001
  sta FrameDone
  rtl

; Puts the character in the low byte of A on the status line and exclusive-ors it in, keeping X.
; Any widths.
PutStatusFar:
  php
  phx
  sep #$20
  rep #$10
  ldx StatusAt
  sta StatusLine,x
  eor StatusXor
  sta StatusXor
  inx
  txa
  and #StatusEnd - StatusLine - 1
  sta StatusAt
  plx
  plp
  rtl
