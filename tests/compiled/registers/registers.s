; A cartridge that leans on the console's registers as a raster-effect game does: every frame it
; multiplies and divides by the CPU's unit and reads the results at once and a few cycles later,
; reads both pads by hand as well as by the auto-read, streams bytes through the work-RAM port,
; takes values from the open bus, and then follows the beam down the picture: it latches the
; counters to find its lines, waits for horizontal blank to move the playfield's scroll there, and
; starts a DMA in the middle of one of those lines that runs on over the next. Timer IRQs, each of
; which sets the timer for the next, move the scroll in between and note where the beam was; the
; last cuts into the block moves that copy the objects to their shadows. An HDMA channel, whose
; table the main loop rewrites while it is read, lays a moving gradient over the backdrop.
;
; The playfield is columns of blocks; each band between the splits and the IRQs slides its own way.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame       = $00               ; word: frames counted by the NMI handler
FrameDone   = $02               ; word: set by the NMI handler, cleared by the main loop
Pad         = $04               ; word: the first pad, as auto-read
PadByHand   = $06               ; word: the same, read bit by bit through JOYSER0
Product     = $08               ; word: the last product, read when it is done
Early       = $0A               ; word: the product as read right after the write
Quotient    = $0C               ; word: the last quotient, read when it is done
EarlyQuot   = $0E               ; word: the quotient as read right after the write
Sum         = $10               ; word: what the unit's results and the port added up
OpenBus     = $12               ; two bytes read where nothing answers
PortSum     = $14               ; word: the bytes read back through the work-RAM port
Irqs        = $16               ; word: timer IRQs taken
IrqDot      = $18               ; word: where the IRQ handler latched the beam
IrqLine     = $1A               ; word
SplitLines  = $1C               ; 3 words: the lines at which the splits were written
Scroll      = $22               ; word: the playfield's scroll at the top
Temp        = $24               ; word
Unit        = $26               ; long: the multiplier's first register, for the engine's pointers
Counters    = $29               ; word: the latch, for the same
ByPointer   = $2C               ; 8 bytes: the engine's product, quotient and counters
AfterDma    = $34               ; word: the dot at which the mid-line DMA was over
Pad2ByHand  = $36               ; word: the second pad, read bit by bit through JOYSER1
Hole        = $38               ; word: a pointer into the hole below the picture unit
ByHole      = $3A               ; 4 bytes: what reads through pointers found there and at HVBJOY
Line        = $3E               ; word: the line that LatchLine latched
Latches     = $0100             ; 8 of 6 bytes: H low, H high, V low, V high, STAT78, a spare
IrqLatches  = Latches + 6 * 8   ; 3 of 6 bytes, as Latches, from the IRQ handler
Gradient    = $0300             ; the HDMA table: 8 bands of 28 lines, then the end
Streamed    = $0400             ; what the DMA sent through the work-RAM port
Objects     = $0600             ; 160 of 8 bytes, which the main loop copies to Shadow each frame
Ported      = Objects           ; the first of them, which the CPU writes through the port
Shadow      = $1000
ObjectCount = 160
IrqLines    = $0160             ; 3 words: where each IRQ of the frame latched the beam
NextIrq     = $0166             ; word: which of them comes next, times 2

IrqDotAt    = 120               ; where the timer IRQs come: at this dot of each line of IrqAt

Header "RASTER REGISTERS     ", Irq

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $8F ; forced blank
  ; The variables cleared through the work-RAM port, by a DMA from one zero byte.
  ldx #$0000
  stx $2181
  stz $2183
  lda #$08
  sta $4300
  lda #$80
  sta $4301
  ldx #Zero
  stx $4302
  stz $4304
  ldx #Objects + ObjectCount * 8
  stx $4305
  lda #$01
  sta $420B
  lda #$FF
  sta $4201                     ; the latch pin high: $2137 latches the counters
  jsr SetUpPicture

  ldx #IrqDotAt
  stx $4207
  ldx IrqAt
  stx $4209
  ; HDMA channel 1: one byte a line to COLDATA, from the table in work RAM.
  stz $4310
  lda #$32
  sta $4311
  ldx #Gradient
  stx $4312
  stz $4314
  lda #$02
  sta $420C
  lda #$0F
  sta $2100
  lda #$B1
  sta $4200                     ; NMI, the IRQ at a line and dot, and the pads' auto-read
  cli

; Its routines take an 8-bit accumulator and 16-bit index registers.
MainLoop:
  rep #$20
WaitForFrame:
  AwaitFrame FrameDone
  sep #$20
  jsr ReadPads
  jsr Arithmetic
  jsr ThroughThePort
  jsr ReadOpenBus
  jsr ThroughPointers
  jsr FollowTheBeam
  jsr LatchInALine
  jsr CopyObjects
  bra MainLoop

; --- Setting up ----------------------------------------------------------------------------------

; Mode 0, the playfield on BG1 with its map at VRAM $0000 and its tiles at $1000; colour math adds
; COLDATA to the backdrop. The tiles go by DMA with the direct page on the picture unit.
SetUpPicture:
  stz $2105
  stz $2107
  lda #$01
  sta $210B
  sta $212C
  stz $2130
  lda #$20
  sta $2131
  stz $2121
  ldx #0
@colour:
  lda Colours,x
  sta $2122
  inx
  cpx #8
  bne @colour
  pea $2100
  pld
  lda #$80
  sta $15
  ldx #$1000
  stx $16
  ; The tiles by DMA, two registers a unit.
  lda #$01
  sta $4300
  lda #$18
  sta $4301
  ldx #Tiles
  stx $4302
  stz $4304
  ldx #TilesEnd - Tiles
  stx $4305
  lda #$01
  sta $420B
  pea $0000
  pld
  ; The map: a column of blocks in every fourth column.
  ldx #$0000
  stx $2116
@map:
  rep #$20
  txa
  and #$0003
  beq @block
  lda #$0000
  bra @put
@block:
  lda #$0001
@put:
  sta $2118
  sep #$20
  inx
  cpx #$0400
  bne @map
  rts

; --- Each frame ----------------------------------------------------------------------------------

; The auto-read's word, then the same bits by hand: strobe, then sixteen reads of each port.
ReadPads:
@busy:
  lda $4212
  lsr
  bcs @busy
  ldx $4218
  stx Pad
  lda #$01
  sta $4016
  stz $4016
  ldy #16
@bit:
  lda $4016
  lsr
  rep #$20
  rol PadByHand
  sep #$20
  lda $4017
  lsr
  rep #$20
  rol Pad2ByHand
  sep #$20
  dey
  bne @bit
  rts

; Eight bands whose red moves down a step each frame, written while HDMA reads the table.
FillGradient:
  ldx #0
  ldy #0
@band:
  lda #28
  sta Gradient,x
  rep #$20
  tya
  clc
  adc Frame
  and #$0007
  asl
  ora #$0020
  sep #$20
  sta Gradient + 1,x
  inx
  inx
  iny
  cpy #8
  bne @band
  stz Gradient,x
  rts

; A product and a quotient from the frame, each read at once and after the unit is done.
Arithmetic:
  lda Frame
  ora #$03
  sta $4202
  lda Frame + 1
  clc
  adc #$25
  sta $4203
  ldx $4216                     ; too soon: the product is still being built
  stx Early
  nop
  nop
  nop
  nop
  ldx $4216
  stx Product
  ldx Frame
  stx $4204
  lda #$07
  sta $4206
  ldx $4214
  stx EarlyQuot
  nop
  nop
  nop
  nop
  nop
  nop
  nop
  nop
  ldx $4214
  stx Quotient
  rep #$20
  lda Product
  clc
  adc Quotient
  adc Early
  eor EarlyQuot
  adc $4216                     ; the remainder
  sta Sum
  sep #$20
  rts

; Sixty-four bytes out through the work-RAM port, and back in again.
ThroughThePort:
  ldx #Ported
  stx $2181
  stz $2183
  ldy #0
@out:
  tya
  eor Frame
  sta $2180
  iny
  cpy #64
  bne @out
  ldx #Ported
  stx $2181
  rep #$20
  stz PortSum
  sep #$20
  ldy #64
@in:
  lda $2180
  rep #$20
  and #$00FF
  clc
  adc PortSum
  sta PortSum
  sep #$20
  dey
  bne @in
  rts

; Nothing answers at $2000 or $4000: what was last on the bus, the operand's high byte, is read.
; Through a pointer, that is the pointer's high byte, as it is in the bits that HVBJOY leaves.
ReadOpenBus:
  lda $2000
  sta OpenBus
  ldx #$0010
  lda $3FF0,x
  sta OpenBus + 1
  ldx #$2005
  stx Hole
  lda (Hole)
  sta ByHole
  ldy #$00FB
  lda (Hole),y                  ; $2100: INIDISP, which answers nothing either
  sta ByHole + 1
  ldx #$4212
  stx Hole
  lda (Hole)
  and #$3E
  sta ByHole + 2
  lda [Unit]                    ; the multiplier's first register, which only takes writes
  sta ByHole + 3
  rep #$20
  lda OpenBus
  adc Sum
  adc ByHole
  adc ByHole + 2
  sta Sum
  sep #$20
  rts

; The effects engine reaches the registers through pointers, indexes and banks: a product by a
; long pointer, a quotient by an index from the unit's first register with the data bank on the
; mirror at $80, and the counters by a pointer to the latch and 16-bit reads.
ThroughPointers:
  ldx #$4202
  stx Unit
  stz Unit + 2
  ldx #$2137
  stx Counters
  lda Frame
  sta [Unit]
  ldy #1
  lda #$5B
  sta [Unit],y
  nop
  nop
  nop
  nop
  ldy #$14
  rep #$20
  lda [Unit],y
  sta ByPointer
  lda Frame
  eor #$A5A5
  ldx #$0002
  sta $4202,x                   ; the dividend
  sep #$20
  lda #$80
  pha
  plb
  lda #13
  ldx #$0004
  sta $4202,x                   ; the divisor, through the mirror
  ldx #$0004
@wait:
  dex
  bne @wait
  rep #$20
  lda $4214
  sta ByPointer + 2
  sep #$20
  lda #$00
  pha
  plb
  lda (Counters)
  ldy #$0005
  rep #$20
  lda (Counters),y              ; H then V, low bytes
  sta ByPointer + 4
  lda (Counters),y              ; both high bytes
  and #$0101
  sta ByPointer + 6
  sep #$20
  lda $213F
  rts

; Down the picture, once vertical blank is over: at three lines, waits for horizontal blank and moves the playfield's scroll,
; and after the first rewrites the gradient, and on the second, sends a stream of bytes by DMA
; through the work-RAM port in mid-line and notes where that left the beam.
FollowTheBeam:
@vblank:
  bit $4212
  bmi @vblank
  ldy #0
@split:
  rep #$20
  lda SplitAt,y
  jsr WaitForLine
  sep #$20
@outside:
  bit $4212
  bvs @outside
@inside:
  bit $4212
  bvc @inside
  rep #$20
  lda Frame
  asl
  cpy #2
  bne @same
  eor #$FFFF                    ; the second band slides the other way
@same:
  clc
  adc SplitAt,y
  sep #$20
  sta $210D
  xba
  sta $210D
  jsr LatchLine
  rep #$20
  sta SplitLines,y
  sep #$20
  cpy #0
  bne @dma
  phy
  jsr FillGradient
  ply
@dma:
  cpy #2
  bne @next
  jsr StreamInMidLine
  lda $2137
  lda $213C
  sta AfterDma
  lda $213C
  and #$01
  sta AfterDma + 1
  lda $213F
@next:
  iny
  iny
  cpy #6
  bne @split
  rts

; With a 16-bit accumulator: loops until the latched line reaches A.
WaitForLine:
  sta Temp
  sep #$20
@again:
  jsr LatchLine
  rep #$20
  cmp Temp
  sep #$20
  bcc @again
  rts

; With an 8-bit accumulator: latches the counters and returns the line in a 16-bit accumulator.
LatchLine:
  lda $2137
  lda $213C
  lda $213C
  lda $213D
  sta Line
  lda $213D
  and #$01
  sta Line + 1
  lda $213F                     ; resets the counters' flip-flops
  rep #$20
  lda Line
  rts

; With the direct page on the DMA registers, as the engine sets up every transfer.
StreamInMidLine:
  .a8
  ldx #Streamed
  stx $2181
  stz $2183
  pea $4300
  pld
  stz $00
  lda #$80
  sta $01
  ldx #Stream
  stx $02
  stz $04
  ldx #StreamEnd - Stream
  stx $05
  pea $0000
  pld
  lda #$01
  sta $420B
  rts

; Eight latches in a row within a line, by the pin on WRIO and by $2137 in turn, each read as the
; two bytes of both counters and then the status.
LatchInALine:
  ldx #0
@latch:
  txa
  and #$06
  bne @by_read
  lda #$7F
  sta $4201
  lda #$FF
  sta $4201
  bra @read
@by_read:
  lda $2137
@read:
  jsr ReadCounters
  cpx #6 * 8
  bne @latch
  rts

; Stores the latched counters and the status at X in Latches, and moves X on.
ReadCounters:
  lda $213C
  sta Latches,x
  lda $213C
  sta Latches + 1,x
  lda $213D
  sta Latches + 2,x
  lda $213D
  sta Latches + 3,x
  lda $213F
  sta Latches + 4,x
  inx
  inx
  inx
  inx
  inx
  inx
  rts

; Each object's record to its shadow, a block move each, after a wait that the frame sets.
CopyObjects:
  rep #$30
  lda Frame
  and #$000F
  tax
@settle:
  dex
  bpl @settle
  ldx #Objects
  ldy #Shadow
  lda #ObjectCount
  sta Temp
NextObject:
  lda #7
BlockMove:
  mvn $00, $00
  dec Temp
  bne NextObject
  sep #$20
  rts

; --- The interrupts ------------------------------------------------------------------------------

Nmi:
  EnterHandler
  rep #$20
  inc Frame
  lda #$0001
  sta FrameDone
  sep #$20
  lda Scroll
  sta $210D
  lda Scroll + 1
  sta $210D
  rep #$20
  inc Scroll
  LeaveHandler

; Moves the scroll, latches the beam three times, and sets the timer for the next of the frame's
; IRQs.
Irq:
  SaveForHandler
  lda $4211                     ; acknowledges the IRQ
  lda Frame
  ldx NextIrq
  bne @later
  asl
@later:
  eor #$FF
  sta $210D
  stz $210D
  rep #$20
  inc Irqs
  sep #$20
  ldx #IrqLatches - Latches
@latch:
  lda $2137
  jsr ReadCounters
  cpx #IrqLatches - Latches + 6 * 3
  bne @latch
  rep #$20
  lda IrqLatches
  and #$01FF
  sta IrqDot
  lda IrqLatches + 2
  and #$01FF
  sta IrqLine
  ldx NextIrq
  sta IrqLines,x
  inx
  inx
  cpx #6
  bne @next
  ldx #0
@next:
  stx NextIrq
  lda IrqAt,x
  sta $4209
  LeaveHandler

Ignore:
  rti

; --- Data ----------------------------------------------------------------------------------------

Zero:
  .byte 0

SplitAt:
  .word 48, 96, 150

IrqAt:
  .word 64, 128, 200

Colours:
  .word $2800, $03FF, $7C1F, $7FFF

; Tile 0 is empty, tile 1 a block with a light edge.
Tiles:
  .res 16, $00
  .byte $FF, $FF, $81, $01, $81, $01, $81, $01, $81, $01, $81, $01, $81, $01, $FF, $01
TilesEnd:

Stream:
  .repeat 256, i
    .byte (i * 37 + 11) & $FF
  .endrepeat
StreamEnd:
