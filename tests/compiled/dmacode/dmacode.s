; A cartridge that keeps its hot routines in work RAM, as games on LoROM boards do to run them from
; the faster memory, and unpacks them there by DMA rather than by a block move. At boot DMA channel 0
; copies the title scene's routine from ROM to $7E:8000 through the work-RAM port, and then a small
; routine to $00:1800 the same way. Each frame the main loop calls the first by JSL and the second
; by JSR; both call back into ROM by JSL, to step the objects and to mix a checksum. When the title
; scene ends, the play scene's routine is copied over the title's at $7E:8000 from another place in
; ROM, so that the same call then runs other bytes.
;
; The backdrop's colour is the checksum.
.p816
.smart
.include "native.inc"
.import __TITLE_LOAD__, __TITLE_RUN__, __TITLE_SIZE__
.import __PLAY_LOAD__, __PLAY_RUN__, __PLAY_SIZE__
.import __LOWCODE_LOAD__, __LOWCODE_RUN__, __LOWCODE_SIZE__

; Work RAM, from $0000.
Frame     = $00                 ; word: NMIs taken
Pad       = $04                 ; word: the first pad, as auto-read
Scene     = $06                 ; word: 0 on the title, 1 in play
TitleRuns = $08                 ; word: calls of the title's routine
PlayRuns  = $0A                 ; word: calls of the play scene's routine
LowRuns   = $0C                 ; word: calls of the routine in low RAM
Check     = $0E                 ; word: the checksum that the routine in low RAM keeps
Score     = $10                 ; word: what the play scene's routine adds up
Steps     = $12                 ; word: objects stepped
Objects   = $0100               ; 8 objects of two words: x and its speed
ObjectsEnd = $0120

TitleFrames = 45                ; how long the title scene lasts

Header "DMA RAM ROUTINES     "

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $8F
  ClearWords Frame, ObjectsEnd
  ldx #ObjectsEnd - Objects - 2
@seed:
  lda StartObjects,x
  sta Objects,x
  dex
  dex
  bpl @seed

  ; The title's routine to $7E:8000, the routine for low RAM to $00:1800.
  ldx #.loword(__TITLE_LOAD__)
  ldy #__TITLE_SIZE__
  lda #.loword(__TITLE_RUN__)
  jsr UnpackToHot
  sep #$20
  lda #^__LOWCODE_RUN__
  sta $2183
  rep #$20
  lda #.loword(__LOWCODE_RUN__)
  sta $2181
  ldx #.loword(__LOWCODE_LOAD__)
  ldy #__LOWCODE_SIZE__
  jsr DmaToWram

  sep #$20
  lda #$0F
  sta $2100
  EnableNmi
  cli

MainLoop:
  lda Frame
@wait:
  wai                           ; until the NMI has counted a frame
  cmp Frame
  beq @wait
  sep #$20
  ReadPadAfterAutoRead Pad

  lda Scene
  bne @play
  lda Frame
  cmp #TitleFrames
  bcc @play
  ; The scene changes: the play scene's routine goes where the title's was.
  inc Scene
  ldx #.loword(__PLAY_LOAD__)
  ldy #__PLAY_SIZE__
  lda #.loword(__PLAY_RUN__)
  jsr UnpackToHot
@play:
  jsl __TITLE_RUN__
  jsr .loword(__LOWCODE_RUN__)
  ShowAsBackdrop Check
  bra MainLoop

; With 16-bit registers: DMA of Y bytes from X in bank $00 to A in bank $7E.
UnpackToHot:
  sta $2181
  sep #$20
  stz $2183
  rep #$20
  ; falls through

; With 16-bit registers: DMA of Y bytes from X in bank $00 through the work-RAM port, to where
; its address already points.
DmaToWram:
  sep #$20
  stz $4300                     ; mode 0, A bus to B bus, the address counting up
  lda #$80
  sta $4301                     ; to WMDATA
  stz $4304
  rep #$20
  stx $4302
  sty $4305
  sep #$20
  lda #$01
  sta $420B
  rep #$20
  rts

; Where the objects start, and their speeds.
StartObjects:
  .word $0010, 3, $0030, 5, $0050, $FFFE, $0070, 7, $0090, $FFFB, $00B0, 2, $00D0, 9, $00E8, $FFFF

; Called back from work RAM by JSL, with 16-bit registers and X the object's offset: steps an
; object, and bounces it off the edges of the field.
StepObject:
  lda Objects,x
  clc
  adc Objects + 2,x
  cmp #$00F0
  bcc @inside
  lda Objects + 2,x
  eor #$FFFF
  inc
  sta Objects + 2,x
  lda Objects,x
@inside:
  sta Objects,x
  inc Steps
  rtl

; Called back from low RAM by JSL, with A the word to mix: the checksum turns left by one bit and
; takes in A.
MixCheck:
  asl Check
  bcc @mixed
  inc Check
@mixed:
  eor Check
  sta Check
  rtl

Nmi:
  rep #$30
  pha
  inc Frame
  sep #$20
  lda $4210                     ; RDNMI
  rep #$20
  pla
Ignore:
  rti

; --- Copied to $7E:8000 at boot ------------------------------------------------------------------
; Steps each object, the pad's A button holding them still.
.segment "TITLE"
TitleHot:
  inc TitleRuns
  lda Pad
  and #$0080
  bne @held
  ldx #ObjectsEnd - Objects - 4
@each:
  jsl StepObject
  dex
  dex
  dex
  dex
  bpl @each
@held:
  rtl

; --- Copied over it when play begins -------------------------------------------------------------
; Steps each object and adds its x to the score, twice over while B is held.
.segment "PLAY"
PlayHot:
  inc PlayRuns
  ldx #ObjectsEnd - Objects - 4
@each:
  jsl StepObject
  lda Objects,x
  bit Pad
  bpl @once
  asl
@once:
  clc
  adc Score
  sta Score
  dex
  dex
  dex
  dex
  bpl @each
  rtl

; --- Copied to $00:1800 at boot ------------------------------------------------------------------
; Mixes the first objects' places and the pad into the checksum.
.segment "LOWCODE"
LowRoutine:
  inc LowRuns
  ldx #6
@each:
  lda Objects,x
  jsl MixCheck
  dex
  dex
  bpl @each
  lda Pad
  jsl MixCheck
  rts
