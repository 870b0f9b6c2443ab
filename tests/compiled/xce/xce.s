; A cartridge written as a team does that brought its 8-bit library along to the 16-bit machine:
; the game runs in native mode, on a stack kept in page 1 so that the old code can share it, and
; calls the library's routines as they were, in emulation mode. Each of them switches by SEC and
; XCE, does its byte work there with the direct page at zero, and switches back by CLC and XCE
; before it returns, putting the caller's widths back by PLP. The run-length decoder is called by
; JSR and calls back into a native routine of the game while still in emulation mode, which
; switches to native mode itself and back again. The checksum is called long, from the second
; bank, returns by RTL and leaves a checkpoint there by BRK. The sound loader's step uploads four
; bytes a frame through the ports. The library's frame wait returns by RTS still in emulation
; mode, and the main loop, which waits by it every third frame, switches back itself.
;
; So the NMI comes in emulation mode on some frames and in native mode on the others, and the
; timer's IRQ, whose line moves every time, comes into both. The emulation-mode handlers save what
; they use and leave by RTI; the IRQ handler shares its vector with BRK and tells them apart by the
; B flag of the status that was pushed.
;
; The backdrop's colour is a mix of the results.
.p816
.smart
.include "native.inc"

; The direct page, at zero, as the library has it.
Source      = $00               ; word: where the packed stream is read
Run         = $02               ; byte: what is left of the current run
Sum8        = $03               ; byte: the checksum's sum
Xor8        = $04               ; byte: its exclusive or, beside the sum
Length      = $05               ; byte: bytes unpacked from the last stream
UploadIndex = $06               ; byte: the sound loader's count
DirectEnd   = $08

; Work RAM in bank $00.
Frame       = $0200             ; word: NMIs taken
EmuNmis     = $0202             ; word: those taken in emulation mode
NativeNmis  = $0204             ; word: those taken in native mode
EmuIrqs     = $0206             ; word: timer IRQs taken in emulation mode
NativeIrqs  = $0208             ; word: those taken in native mode
Breaks      = $020A             ; word: checkpoints passed
PushedB     = $020C             ; byte: the B flags that the NMI and the IRQ pushed, or'ed together
BreakB      = $020D             ; byte: the statuses that BRK pushed, and'ed together
Pad         = $020E             ; word: the first pad, as auto-read
Check       = $0210             ; word: the last checksum, its sum low and its exclusive or high
Repeated    = $0212             ; word: bytes unpacked by runs
Callbacks   = $0214             ; word: runs that the decoder called back about
Passes      = $0216             ; word: passes of the main loop
EmuWaits    = $0218             ; word: frames waited for in emulation mode
Position    = $021A             ; word: moved by the pad
Mix         = $021C             ; word: mixed from the results every pass
BreakReturn = $021E             ; word: where the last BRK would return to
StackPage   = $0220             ; byte: the stack pointer's high byte as the checksum found it
WaitTurn    = $0221             ; byte: passes to the next wait in emulation mode
IrqLine     = $0222             ; byte: the timer IRQ's line
Uploaded    = $0224             ; word: bytes sent to the sound CPU
ObjX        = $0300             ; 32 words: the objects' places
ObjV        = $0340             ; 32 words: their speeds
WorkEnd     = $0380
Buffer      = $0400             ; up to 255 bytes: what the decoder unpacked

Objects     = 32
FlagB       = $10

; With an 8-bit accumulator: the timer IRQ's next line, 71 lines on, or wrapped back up.
.macro NextTimerLine
.local kept
  lda IrqLine
  clc
  adc #71
  cmp #220
  bcc kept
  sbc #210
kept:
  sta IrqLine
  sta $4209                     ; VTIME
  stz $420A
.endmacro

Header "EIGHT BIT LIBRARY    ", Irq, , , , EmuNmi, EmuIrq

; --- Bank $00 ------------------------------------------------------------------------------------
.segment "CODE"
Reset:
  EnterNativeMode
  ldx #$01FF
  txs                           ; the stack in page 1, shared with the library
  lda #$0F
  sta $2100
  ClearWords Frame, WorkEnd
  ClearWords $0000, DirectEnd
  sep #$20
  lda #$FF
  sta BreakB
  lda #3
  sta WaitTurn
  lda #40
  sta IrqLine
  sta $4209
  stz $420A
  rep #$20
  ldx #Objects * 2 - 2
@objects:
  txa
  asl
  ora #$0011
  sta ObjV,x
  dex
  dex
  bpl @objects
  jsr StartUpload
  sep #$20
  lda #$A1
  sta $4200                     ; NMI, the timer's IRQ on a line, and the pads' auto-read
  cli

MainLoop:
  rep #$20
  inc Passes
  sep #$20
  dec WaitTurn
  bne NativeWait
  lda #3
  sta WaitTurn
  jsr WaitFrame8
  clc
  xce
AfterWaitFrame:
  rep #$10
  rep #$20
  inc EmuWaits
  bra Waited
NativeWait:
  AwaitNextFrame Frame
Waited:
  rep #$30
  jsr Steer
  jsr MoveObjects
  sep #$20
  lda Pad + 1
  lsr
  clc
  adc Frame
  and #$03
  jsr Unpack
AfterUnpack:
  rep #$20
  jsl FarWork
AfterFarWork:
  sep #$20
  jsr UploadStep
AfterUploadStep:
  rep #$20
  lda Uploaded
  clc
  adc #4
  sta Uploaded
  jsr MixResults
  bra MainLoop

; With 16-bit registers: right and left move the position.
.a16
.i16
Steer:
  lda Pad
  bit #$0100                    ; right
  beq @not_right
  inc Position
@not_right:
  bit #$0200                    ; left
  beq @not_left
  dec Position
@not_left:
  rts

; With 16-bit registers: each object moves by its speed and turns back at the field's edges.
MoveObjects:
  ldx #Objects * 2 - 2
@each:
  lda ObjX,x
  clc
  adc ObjV,x
  sta ObjX,x
  cmp #$0F00
  bcc @inside
  lda ObjV,x
  eor #$FFFF
  inc
  sta ObjV,x
@inside:
  dex
  dex
  bpl @each
  rts

; With 16-bit registers: the results, mixed into a word that the backdrop shows.
MixResults:
  lda Mix
  asl
  adc Check
  eor Repeated
  clc
  adc Position
  eor ObjX
  sta Mix
  ShowAsBackdrop Mix
  rts

; With 16-bit registers, at the boot: waits for the sound CPU's loader and starts a transfer to
; its $0200.
StartUpload:
  sep #$20
@ready:
  lda $2140
  cmp #$AA
  bne @ready
  lda $2141
  cmp #$BB
  bne @ready
  rep #$20
  lda #$0200
  sta $2142
  sep #$20
  StartSoundUpload
  rep #$20
  rts

; Called back by the decoder in emulation mode, for each run, with its length at Run: the game's
; own count, in native mode, which it switches to and back from itself.
NoteRun:
  clc
  xce
  rep #$30
  lda Run
  and #$00FF
  clc
  adc Repeated
  sta Repeated
  inc Callbacks
  sep #$30
  sec
  xce
  rts

; --- The 8-bit library -----------------------------------------------------------------------------
; Each routine is called in native mode, with any widths, and leaves with the caller's, except the
; frame wait.

; With the stream's number in A: unpacks it into Buffer. A byte below $80 is a count of bytes that
; follow as they are; one from $80 up repeats the next byte its low seven bits and two times; a zero
; ends the stream.
Unpack:
  php
  sec
  xce
.a8
.i8
  asl
  tax
  lda Streams,x
  sta Source
  lda Streams + 1,x
  sta Source + 1
  ldx #0
  ldy #0
@next:
  lda (Source),y
  beq @done
  iny
  cmp #$80
  bcs @repeat
  sta Run
@literal:
  lda (Source),y
  sta Buffer,x
  iny
  inx
  dec Run
  bne @literal
  bra @next
@repeat:
  and #$7F
  clc
  adc #2
  sta Run
  jsr NoteRun
  lda (Source),y
  iny
@fill:
  sta Buffer,x
  inx
  dec Run
  bne @fill
  bra @next
@done:
  stx Length
  clc
  xce
  plp
  rts

; Called long: the sum and the exclusive or of the unpacked bytes, in A's low and high bytes.
Checksum:
  php
  sec
  xce
.a8
.i8
  tsc
  xba
  sta StackPage
  ldx Length
  lda #0
  sta Sum8
  sta Xor8
@byte:
  lda Buffer - 1,x
  pha
  clc
  adc Sum8
  sta Sum8
  pla
  eor Xor8
  sta Xor8
  dex
  bne @byte
  brk $01                       ; a checkpoint
AfterBreak:
  clc
  xce
  rep #$20
  lda Sum8
  plp
  rtl

; Sends the next four bytes of the sound data to the loader, each with its count, and waits for
; each echo.
UploadStep:
  php
  sec
  xce
.a8
.i8
  ldy #4
@byte:
  ldx UploadIndex
  lda SoundData,x
  sta $2141
  txa
  sta $2140
@echo:
  cmp $2140
  bne @echo
  inx
  stx UploadIndex
  dey
  bne @byte
  clc
  xce
  plp
  rts

; Waits for the next NMI and returns in emulation mode, as the library's callers expect.
WaitFrame8:
  sec
  xce
.a8
.i8
  AwaitNextFrame Frame
  rts

; The emulation mode's NMI: B is clear in the status that it pushed.
.a8
.i8
EmuNmi:
  pha
  phx
  tsx
  lda $0103,x                   ; the pushed status, above X and A
  and #FlagB
  ora PushedB
  sta PushedB
  lda $4210                     ; acknowledges the NMI
@auto_read:
  lda $4212
  lsr
  bcs @auto_read
  lda $4218
  sta Pad
  lda $4219
  sta Pad + 1
  Count8 Frame
  Count8 EmuNmis
  plx
  pla
  rti

; The emulation mode's IRQ, which BRK shares: the pushed status's B says which came.
EmuIrq:
  pha
  phx
  tsx
  lda $0103,x
  and #FlagB
  bne Break
  ora PushedB
  sta PushedB
  lda $4211                     ; acknowledges the timer
  Count8 EmuIrqs
  NextTimerLine
  bra LeaveIrq
Break:
  lda $0103,x
  and BreakB
  sta BreakB
  lda $0104,x                   ; past the signature
  sta BreakReturn
  lda $0105,x
  sta BreakReturn + 1
  Count8 Breaks
LeaveIrq:
  plx
  pla
  rti

; The native handlers.
Nmi:
  EnterHandler
  ReadPadAfterAutoRead Pad
  inc Frame
  inc NativeNmis
  LeaveHandler

Irq:
  SaveForHandler
  lda $4211                     ; acknowledges the timer
  Count8 NativeIrqs
  NextTimerLine
  LeaveHandler

Ignore:
  rti

; The packed streams.
Streams:
  .addr Stream0, Stream1, Stream2, Stream3
Stream0:
  .byte $05, 1, 2, 3, 4, 5, $90, $AA, $03, 9, 8, 7, $FF, $11, $C0, $22, $02, $33, $44, 0
Stream1:
  .byte $A0, $5A, $04, $10, $20, $30, $40, $E0, $0F, $01, $77, 0
Stream2:
  .byte $08, "LIBRARY!", $F0, $00, $83, $C3, $20, "from the eight bit library, too.", 0
Stream3:
  .byte $81, $01, $82, $02, $83, $03, $84, $04, $85, $05, $86, $06, $87, $07, $88, $08, $BF, $99, 0

; What the loader sends.
SoundData:
  .repeat 256, i
  .byte (i * 37 + 11) & $FF
  .endrepeat

; --- Bank $01 ------------------------------------------------------------------------------------
.segment "FAR"
; With 16-bit registers: the checksum of what was unpacked, kept.
.a16
.i16
FarWork:
  jsl Checksum
AfterChecksum:
  sta Check
  rtl
