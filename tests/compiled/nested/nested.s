; A cartridge as a raster-effect action game writes one. Its NMI handler is long: it uploads the
; sprite table and a few rows of the scrolling map by DMA, then runs the music driver's tick and
; the game's timers, and it lets interrupts in again early, so that the timer IRQs that split the
; screen come in the middle of it on some frames. The other splits cut into the main loop's work,
; a stretch of 16-bit code that moves the objects by calls, or find the main loop asleep.
;
; The IRQ handler runs with 8-bit registers and saves only what it uses. Each split sets the
; first background's scroll and the backdrop, and the next split's line; the last one of a frame
; turns the timer off until the NMI sets it up again. The pad's A button picks the other set of
; splits, B doubles the physics steps, and left and right push the first object.
.p816
.smart
.include "native.inc"

; Work RAM in bank $00.
Frame       = $0200             ; word: NMIs taken
IrqCounts   = $0202             ; three words: IRQs taken inside the NMI handler, inside the
IrqsInNmi   = IrqCounts         ; main loop's work, and elsewhere
IrqsInWork  = IrqCounts + 2
IrqsAsleep  = IrqCounts + 4
LastSplit   = $0208             ; word: the line of the last split taken
Checksum    = $020A             ; word: what the object updates have added up
InNmi       = $020C             ; byte: set while the NMI handler runs
NmiDone     = $020D             ; byte: set by the NMI handler, cleared by the main loop
SplitCursor = $020E             ; byte: this split's row in the split tables
ThisLine    = $020F             ; byte: this split's line
Pad         = $0210             ; word: the first pad, as the auto-read left it
StepsLeft   = $0212             ; word: physics steps left this frame
Timers      = $0214             ; four words: the game's countdowns
Expired     = $021C             ; word: countdowns that have run out
InWork      = $021E             ; byte: set while the main loop works
MusicWait   = $0220             ; four bytes: ticks left of each channel's note
MusicCursor = $0224             ; four bytes: each channel's place in its song
MusicNote   = $0228             ; four bytes: each channel's note
WorkEnd     = $0240

Objects     = $0300             ; 16 objects of 8 bytes: x, y, x speed, y speed, in 8.8 fixed point
ObjX        = Objects
ObjY        = Objects + 2
ObjVX       = Objects + 4
ObjVY       = Objects + 6
ObjectSize  = 8
ObjectCount = 16
Sprites     = $0400             ; the sprite table, 544 bytes

Gravity     = $0010

Header "NESTED INTERRUPTS    ", Irq

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $80 ; forced blank while the level is set up
  ClearWords Frame, WorkEnd
  ldx #ObjectCount * ObjectSize - 2
@objects:
  lda StartingObjects,x
  sta Objects,x
  dex
  dex
  bpl @objects
  ldx #544 - 2
@sprites:
  lda #$E0E0                    ; below the picture
  sta Sprites,x
  dex
  dex
  bpl @sprites
  sep #$20
  lda #$0F
  sta $2100
  lda #$81
  sta $4200                     ; NMI and the pads' auto-read; the NMI handler sets the timer up
  cli

; With an 8-bit accumulator and 16-bit index registers.
MainLoop:
  wai
  lda NmiDone                   ; an IRQ wakes it too
  beq MainLoop
  stz NmiDone
  lda #1
  sta InWork
  ReadPadAfterAutoRead Pad
  jsr UpdateObjects
  jsr BuildSprites
  stz InWork
  bra MainLoop

; With a 16-bit accumulator: the objects' physics, four steps a frame or eight with B.
UpdateObjects:
  lda #4
  bit Pad
  bpl @steps                    ; B is the top bit
  asl
@steps:
  sta StepsLeft
  jsr SteerPlayer
@step:
  ldx #0
@object:
  jsr MoveObject
  jsr Accumulate
  txa
  clc
  adc #ObjectSize
  tax
  cpx #ObjectCount * ObjectSize
  bne @object
  dec StepsLeft
  bne @step
  rts

; The first object's speed across, by left and right.
SteerPlayer:
  lda Pad
  and #$0300                    ; left and right
  beq @none
  cmp #$0100
  beq @right
  lda #.loword(-$0180)
  bra @set
@right:
  lda #$0180
@set:
  sta ObjVX
@none:
  rts

; Moves the object at X by its speed, falling, and bouncing off the edges.
MoveObject:
  lda ObjX,x
  clc
  adc ObjVX,x
  cmp #$F000
  bcc @across
  lda ObjVX,x
  jsr Negate
  sta ObjVX,x
  bra @down
@across:
  sta ObjX,x
@down:
  lda ObjVY,x
  clc
  adc #Gravity
  sta ObjVY,x
  clc
  adc ObjY,x
  cmp #$D000
  bcc @fall
  lda ObjVY,x
  jsr Negate
  sta ObjVY,x
  rts
@fall:
  sta ObjY,x
  rts

Negate:
  eor #$FFFF
  inc
  rts

; Adds the object at X into the checksum.
Accumulate:
  lda Checksum
  asl
  adc ObjX,x
  eor ObjY,x
  sta Checksum
  rts

; Writes the objects' places into the sprite table, with an 8-bit accumulator.
BuildSprites:
  sep #$20
  ldx #0
  ldy #0
@sprite:
  lda ObjX + 1,x
  sta Sprites,y
  lda ObjY + 1,x
  sta Sprites + 1,y
  tya
  lsr
  lsr
  sta Sprites + 2,y             ; the tile
  lda #$30
  sta Sprites + 3,y             ; above the backgrounds
  rep #$20
  txa
  clc
  adc #ObjectSize
  tax
  sep #$20
  iny
  iny
  iny
  iny
  cpy #ObjectCount * 4
  bne @sprite
  rts

; The splits, two sets of rows, each ending in a line of $FF. The first split's line is set by
; the NMI handler; the tables give the others'.
SplitLine:
  .byte 0, 24, 64, 120, 176, $FF, 0, 0
  .byte 0, 40, 96, 150, 200, $FF, 0, 0
SplitDot:
  .byte 0, 20, 80, 140, 30, 0, 0, 0
  .byte 0, 50, 110, 10, 200, 0, 0, 0
SplitScroll:
  .byte 0, 16, 32, 48, 64, 0, 0, 0
  .byte 8, 24, 40, 56, 72, 0, 0, 0
SplitColour:
  .word $0000, $001F, $03E0, $7C00, $7FFF, 0, 0, 0
  .word $1111, $2222, $3333, $4444, $5555, 0, 0, 0

Nmi:
  EnterHandler
  lda #1
  sta InNmi
  rep #$20
  inc Frame
  jsr ArmSplits
  cli                           ; the splits may come from here on
  jsr UploadSprites
  jsr UploadMapRows
  jsr MusicTick
  jsr RunTimers
  sep #$20
  lda #1
  sta NmiDone
  stz InNmi
  LeaveHandler

; With a 16-bit accumulator: the first split on a line and a dot that move through the blanking
; with the frame, early enough on some frames to come in the middle of this handler, and the timer
; on.
ArmSplits:
  sep #$20
  lda Frame
  and #$0F
  asl
  clc
  adc #226
  sta ThisLine
  sta $4209                     ; VTIME
  stz $420A
  lda Frame
  asl
  asl
  asl
  adc Frame
  sta $4207                     ; HTIME
  stz $4208
  lda #0
  bit Pad                       ; A is bit 7
  bpl @set
  lda #8
@set:
  sta SplitCursor
  lda #$B1
  sta $4200                     ; NMI, the IRQ at HTIME of VTIME, and the pads' auto-read
  rep #$20
  rts

; The sprite table into OAM by DMA, on channel 0.
UploadSprites:
  stz $2102                     ; OAMADD
  lda #$0400                    ; one register, OAMDATA
  sta $4300
  lda #Sprites
  sta $4302
  lda #544
  sta $4305
  sep #$20
  stz $4304
  lda #$01
  sta $420B
  rep #$20
  rts

; Three rows of 64 bytes of the map, which move on with the frame, into VRAM by DMA.
UploadMapRows:
  sep #$20
  lda #$80
  sta $2115                     ; VMAIN: step after the high byte
  rep #$20
  lda Frame
  and #$0003
  xba
  lsr
  lsr                           ; 64 bytes a row
  clc
  adc #.loword(MapRows)
  tay
  ldx #0
@row:
  txa
  xba
  lsr
  lsr
  lsr                           ; 32 words a row
  clc
  adc #$1000
  sta $2116                     ; VMADD
  lda #$1801                    ; two registers, VMDATAL and VMDATAH
  sta $4300
  sty $4302
  lda #64
  sta $4305
  sep #$20
  lda #.bankbyte(MapRows)
  sta $4304
  lda #$01
  sta $420B
  rep #$20
  tya
  clc
  adc #64
  tay
  inx
  cpx #3
  bne @row
  rts

; The music driver's tick, with 8-bit registers: each of four channels counts its note down, and
; takes the next pair of note and length from its song when it runs out; a length of 0 starts the
; song again.
MusicTick:
  sep #$30
  ldx #3
@channel:
  dec MusicWait,x
  bpl @next
  ldy MusicCursor,x
@read:
  lda Song + 1,y
  bne @note
  ldy #0
  bra @read
@note:
  sta MusicWait,x
  lda Song,y
  clc
  adc NoteShift,x
  sta MusicNote,x
  iny
  iny
  tya
  sta MusicCursor,x
@next:
  dex
  bpl @channel
  rep #$30
  rts

NoteShift:
  .byte 0, 7, 12, 19
Song:
  .byte 40, 3, 44, 2, 47, 5, 52, 1, 47, 2, 44, 4, 0, 0

; The game's four countdowns, with a 16-bit accumulator: each that runs out counts and starts
; again from its length.
RunTimers:
  ldx #6
@timer:
  lda Timers,x
  beq @reload
  dec
  sta Timers,x
  bra @next
@reload:
  inc Expired
  lda TimerLength,x
  sta Timers,x
@next:
  dex
  dex
  bpl @timer
  rts

TimerLength:
  .word 5, 11, 29, 60

; A split of the screen: the scroll and the backdrop of this band, and the next split's line, or
; the timer off after the last.
Irq:
  rep #$30
  pha
  phx
  sep #$30
  lda $4211                     ; TIMEUP: acknowledges the IRQ
  ldx #0
  lda InNmi
  bne @count
  ldx #2
  lda InWork
  bne @count
  ldx #4
@count:
  jsr CountIrq
  ldx SplitCursor
  lda SplitScroll,x
  sta $210D                     ; BG1HOFS, low then high
  stz $210D
  stz $2121
  txa
  asl
  tax
  lda SplitColour,x
  sta $2122
  lda SplitColour + 1,x
  sta $2122
  lda ThisLine
  sta LastSplit
  ldx SplitCursor
  inx
  stx SplitCursor
  lda SplitLine,x
  cmp #$FF
  beq @last
  sta ThisLine
  sta $4209                     ; VTIME
  lda SplitDot,x
  sta $4207                     ; HTIME
  bra @leave
@last:
  lda #$81
  sta $4200                     ; the timer off until the next NMI
@leave:
  rep #$30
  plx
  pla
  rti

; Counts an IRQ in the word at IrqCounts + X, whatever the widths.
CountIrq:
  php
  rep #$20
  inc IrqCounts,x
  plp
  rts

Ignore:
  rti

; The objects as a level starts: place and speed.
StartingObjects:
.repeat ObjectCount, i
  .word i * $0E00, i * $0B00 + $0400, $0040 + i * $13, .loword(-(i * 7))
.endrepeat

; Rows of the map: four of 64 bytes.
MapRows:
.repeat 256, i
  .byte (i * 37) & $FF
.endrepeat
