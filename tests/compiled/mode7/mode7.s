; A cartridge as a racing game on the rotating and scaling background draws its track. Each frame
; the main loop reads the pad after the auto-read and steers: left and right turn the car, B
; speeds it up. It then works out the cosine and the sine of its heading times its speed on the
; PPU's signed multiplier, reading the product right after the writes, while the vertical blank
; keeps the line table's channels off that multiplier. For the perspective it divides on the CPU's
; unit for each line's scale, and multiplies that by both on the unit's multiplier, into a table
; per line of the four matrix values in work RAM, with 16-bit arithmetic and an 8-bit line index.
; The table has two halves: the main loop builds the one that is not shown, then hands it over.
;
; The NMI handler points two indirect HDMA channels at the half shown, through tables of pointers
; in ROM, one for the first two matrix values and one for the last two, and sets the scroll and the
; centre of rotation from the car's place, two writes each.
.p816
.smart
.include "native.inc"

; Pointers in the direct page, at 0.
OutAB      = $00                ; long: where this line's first two values go
OutCD      = $03                ; long: and its last two

; Work RAM in bank $00.
Frame      = $0200              ; word: NMIs taken
Angle      = $0202              ; word: the heading, 0 to 255
Speed      = $0204              ; word: 16 to 127
Pad        = $0206              ; word: the first pad
MulReads   = $0208              ; word: products and quotients read
Checksum   = $020A              ; word: the sum of the last table built
CosSpeed   = $020C              ; word: cos(heading) * speed / 256, signed
SinSpeed   = $020E              ; word: sin(heading) * speed / 256, signed
CosMag     = $0210              ; word: |CosSpeed|
SinMag     = $0212              ; word: |SinSpeed|
LineScale  = $0214              ; word: this line's scale
PosX       = $0216              ; word: the car's place on the track
PosY       = $0218              ; word
Front      = $021A              ; word: the half shown, 0 or 1
Back       = $021C              ; word: the half being built
Vblank     = $021E              ; word: set by the NMI handler
Built      = $0220              ; word: tables built
WorkEnd    = $0230

; The table's halves in bank $7E: four bytes a line for each channel.
Wram       = $7E
TableAB    = $2000
TableCD    = $2400
HalfSize   = $0800
Lines      = 224

StackTop   = $1FFF

Header "MODE SEVEN RACER     "

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $8F ; forced blank
  ClearWords Frame, WorkEnd
  lda #32
  sta Speed
  lda #1
  sta Back
  sep #$20
  jsr LoadTrack
  lda #$07
  sta $2105                     ; the rotating background
  stz $211A
  lda #$01
  sta $212C
  lda #$0F
  sta $2100
  EnableNmi

MainLoop:
  stz Vblank
@wait:
  lda Vblank
  beq @wait
  sep #$20
  ReadPadAfterAutoRead Pad
  jsr Steer
  jsr Heading
  jsr BuildTable
  lda Back
  sta Front
  eor #1
  sta Back
  inc Built
  bra MainLoop

; With 8-bit A and 16-bit X, in forced blank: the map, a chequer of tiles four apart, row after
; row by DMA, then the two tiles' pixels, and the palette.
LoadTrack:
  .a8
  .i16
  stz $2116
  stz $2117
  stz $2115                     ; the address steps after the low byte
  stz $4300
  lda #$18
  sta $4301
  stz $4304
  ldy #0
@row:
  rep #$20
  tya
  and #$0004
  beq @even
  lda #.loword(RowB)
  bra @set
@even:
  lda #.loword(RowA)
@set:
  ldx #128
  jsr Send
  .a8
  iny
  cpy #128
  bne @row
  stz $2116
  stz $2117
  lda #$80
  sta $2115                     ; the address steps after the high byte
  lda #$19
  sta $4301
  rep #$20
  lda #.loword(Pixels)
  ldx #128
  jsr Send
  .a8
  stz $2121
  lda #$22
  sta $4301
  rep #$20
  lda #.loword(Colours)
  ldx #6
  jsr Send
  .a8
  rts

; With 16-bit A and X: X bytes by channel 0, from the address in A in bank $00, leaving an 8-bit A.
Send:
  .a16
  sta $4302
  stx $4305
  sep #$20
  lda #$01
  sta $420B
  rts

; With 16-bit A: turns and speeds up by the pad.
Steer:
  .a16
  .i16
  lda Pad
  bit #$0200                    ; left
  beq @notLeft
  lda Angle
  sec
  sbc #2
  and #$00FF
  sta Angle
  lda Pad
@notLeft:
  bit #$0100                    ; right
  beq @notRight
  lda Angle
  clc
  adc #3
  and #$00FF
  sta Angle
  lda Pad
@notRight:
  bit #$8000                    ; B
  beq @coast
  lda Speed
  cmp #127
  bcs @done
  inc Speed
  rts
@coast:
  lda Speed
  cmp #17
  bcc @done
  dec Speed
@done:
  rts

; With 16-bit A and X, in the vertical blank: CosSpeed and SinSpeed on the PPU's multiplier, their
; sizes, and the car moved along its heading by them.
Heading:
  .a16
  .i16
  lda Angle
  clc
  adc #64
  and #$00FF
  asl
  tax
  lda Sines,x
  jsr TimesSpeed
  sta CosSpeed
  jsr Magnitude
  sta CosMag
  lda Angle
  asl
  tax
  lda Sines,x
  jsr TimesSpeed
  sta SinSpeed
  jsr Magnitude
  sta SinMag
  lda SinSpeed
  jsr Sixteenth
  clc
  adc PosX
  sta PosX
  lda CosSpeed
  jsr Sixteenth
  eor #$FFFF
  sec
  adc PosY
  sta PosY
  rts

; The signed word in A times Speed over 256, by the PPU's 16 by 8 multiplier.
TimesSpeed:
  .a16
  .i16
  sep #$20
  sta $211B
  xba
  sta $211B
  lda Speed
  sta $211C
  rep #$20
  lda $2135                     ; the product's upper two bytes, at once
  inc MulReads
  rts

; |A|, with 16-bit A.
Magnitude:
  .a16
  cmp #$8000
  bcc @positive
  eor #$FFFF
  inc
@positive:
  rts

; A / 16, keeping its sign.
Sixteenth:
  .a16
.repeat 4
  cmp #$8000
  ror
.endrepeat
  rts

; With 16-bit A and 8-bit X: each line's scale and its four matrix values, into the back half.
BuildTable:
  .a16
  .i16
  stz Checksum
  lda Back
  xba
  asl
  asl
  asl                           ; Back * HalfSize
  pha
  clc
  adc #TableAB
  sta OutAB
  pla
  clc
  adc #TableCD
  sta OutCD
  sep #$30
  lda #Wram
  sta OutAB + 2
  sta OutCD + 2
  rep #$20
  ldx #0
@line:
  lda #$1FE0
  sta $4204
  txa
  clc
  adc #32
  sep #$20
  sta $4206
  rep #$20
  .repeat 8
  nop                           ; the divider's 16 cycles
  .endrepeat
  lda $4214
  inc MulReads
  sta LineScale
  xba
  ora CosMag
  sta $4202                     ; |cos| and the scale at once: the unit starts
  .repeat 4
  nop                           ; the multiplier's 8
  .endrepeat
  lda $4216
  inc MulReads
  bit CosSpeed
  bpl @cosPositive
  eor #$FFFF
  inc
@cosPositive:
  sta [OutAB]                   ; A
  ldy #2
  sta [OutCD],y                 ; D
  clc
  adc Checksum
  sta Checksum
  lda LineScale
  xba
  ora SinMag
  sta $4202
  .repeat 4
  nop                           ; the multiplier's 8
  .endrepeat
  lda $4216
  inc MulReads
  bit SinSpeed
  bpl @sinPositive
  eor #$FFFF
  inc
@sinPositive:
  sta [OutAB],y                 ; B
  clc
  adc Checksum
  sta Checksum
  lda [OutAB],y
  eor #$FFFF
  inc
  sta [OutCD]                   ; C
  lda OutAB
  clc
  adc #4
  sta OutAB
  lda OutCD
  clc
  adc #4
  sta OutCD
  inx
  cpx #Lines
  beq @built
  jmp @line
@built:
  rep #$30
  rts

Nmi:
  SaveForHandler
  lda $4210                     ; acknowledges the NMI
  stz $420C
  lda #$43                      ; indirect, two registers twice each
  sta $4310
  sta $4320
  lda #$1B
  sta $4311
  lda #$1D
  sta $4321
  lda #.bankbyte(PointersAB)
  sta $4314
  sta $4324
  lda #Wram
  sta $4317
  sta $4327
  rep #$20
  lda Front
  asl
  tax
  lda PointersAB,x
  sta $4312
  lda PointersCD,x
  sta $4322
  sep #$20
  lda #$06
  sta $420C
  lda PosX
  sta $210D
  lda PosX + 1
  and #$1F
  sta $210D
  lda PosY
  sta $210E
  lda PosY + 1
  and #$1F
  sta $210E
  rep #$20
  lda PosX
  clc
  adc #128
  sep #$20
  sta $211F
  xba
  and #$1F
  sta $211F
  rep #$20
  lda PosY
  clc
  adc #112
  sep #$20
  sta $2120
  xba
  and #$1F
  sta $2120
  rep #$20
  inc Frame
  inc Vblank
  LeaveHandler

Ignore:
  rti

; The channels' tables of pointers, for each half: 224 lines in two runs of 112.
PointersAB:
  .addr ABFront0, ABFront1
PointersCD:
  .addr CDFront0, CDFront1

.macro PointersTo table
  .byte $80 | 112
  .addr table
  .byte $80 | 112
  .addr table + 112 * 4
  .byte 0
.endmacro

ABFront0: PointersTo TableAB
ABFront1: PointersTo TableAB + HalfSize
CDFront0: PointersTo TableCD
CDFront1: PointersTo TableCD + HalfSize

; A row of the map, and the one under it four rows down: tiles 0 and 1, four apart.
RowA:
.repeat 128, i
  .byte (i / 4) & 1
.endrepeat
RowB:
.repeat 128, i
  .byte ((i / 4) & 1) ^ 1
.endrepeat

; Tile 0 in colour 1, tile 1 in colour 2.
Pixels:
  .res 64, 1
  .res 64, 2

; The sky, the tarmac and the grass.
Colours:
  .word $7E8A, $4210, $02A0

; 256 times the sine of each heading.
Sines:
  .word $0000, $0006, $000D, $0013, $0019, $001F, $0026, $002C
  .word $0032, $0038, $003E, $0044, $004A, $0050, $0056, $005C
  .word $0062, $0068, $006D, $0073, $0079, $007E, $0084, $0089
  .word $008E, $0093, $0098, $009D, $00A2, $00A7, $00AC, $00B1
  .word $00B5, $00B9, $00BE, $00C2, $00C6, $00CA, $00CE, $00D1
  .word $00D5, $00D8, $00DC, $00DF, $00E2, $00E5, $00E7, $00EA
  .word $00ED, $00EF, $00F1, $00F3, $00F5, $00F7, $00F8, $00FA
  .word $00FB, $00FC, $00FD, $00FE, $00FF, $00FF, $0100, $0100
  .word $0100, $0100, $0100, $00FF, $00FF, $00FE, $00FD, $00FC
  .word $00FB, $00FA, $00F8, $00F7, $00F5, $00F3, $00F1, $00EF
  .word $00ED, $00EA, $00E7, $00E5, $00E2, $00DF, $00DC, $00D8
  .word $00D5, $00D1, $00CE, $00CA, $00C6, $00C2, $00BE, $00B9
  .word $00B5, $00B1, $00AC, $00A7, $00A2, $009D, $0098, $0093
  .word $008E, $0089, $0084, $007E, $0079, $0073, $006D, $0068
  .word $0062, $005C, $0056, $0050, $004A, $0044, $003E, $0038
  .word $0032, $002C, $0026, $001F, $0019, $0013, $000D, $0006
  .word $0000, $FFFA, $FFF3, $FFED, $FFE7, $FFE1, $FFDA, $FFD4
  .word $FFCE, $FFC8, $FFC2, $FFBC, $FFB6, $FFB0, $FFAA, $FFA4
  .word $FF9E, $FF98, $FF93, $FF8D, $FF87, $FF82, $FF7C, $FF77
  .word $FF72, $FF6D, $FF68, $FF63, $FF5E, $FF59, $FF54, $FF4F
  .word $FF4B, $FF47, $FF42, $FF3E, $FF3A, $FF36, $FF32, $FF2F
  .word $FF2B, $FF28, $FF24, $FF21, $FF1E, $FF1B, $FF19, $FF16
  .word $FF13, $FF11, $FF0F, $FF0D, $FF0B, $FF09, $FF08, $FF06
  .word $FF05, $FF04, $FF03, $FF02, $FF01, $FF01, $FF00, $FF00
  .word $FF00, $FF00, $FF00, $FF01, $FF01, $FF02, $FF03, $FF04
  .word $FF05, $FF06, $FF08, $FF09, $FF0B, $FF0D, $FF0F, $FF11
  .word $FF13, $FF16, $FF19, $FF1B, $FF1E, $FF21, $FF24, $FF28
  .word $FF2B, $FF2F, $FF32, $FF36, $FF3A, $FF3E, $FF42, $FF47
  .word $FF4B, $FF4F, $FF54, $FF59, $FF5E, $FF63, $FF68, $FF6D
  .word $FF72, $FF77, $FF7C, $FF82, $FF87, $FF8D, $FF93, $FF98
  .word $FF9E, $FFA4, $FFAA, $FFB0, $FFB6, $FFBC, $FFC2, $FFC8
  .word $FFCE, $FFD4, $FFDA, $FFE1, $FFE7, $FFED, $FFF3, $FFFA
