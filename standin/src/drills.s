; Drills: the awkward ways of getting about that games use, run once at power-on.
; Each leaves a number, worked out in its comment, in `drill_results`.

.segment "VARIABLES"
drill_results:   .res 2 * 10
drill_buffer:    .res 16

; One-instruction routines that only pass a call on.
fixed_segment "GATES", $80800A
BumpGate:
  jml Bump

; This jump leaves the image, and lands in the mirror of its last bank.
MirrorGate:
  jml TripleInLastBank + $100000

.segment "LAST_BANK"
TripleInLastBank:
  pha
  asl
  add 1,s
  plx
  rtl

; Its loop lies below its entry, and it runs on over the end of a 2 KiB page.
fixed_segment "STRADDLE", $8087F6
SumLoop:
  add scratch
  dec scratch
  bra SumTest
SumUpTo:
  sta scratch
  lda #0
SumTest:
  ldx scratch
  bne SumLoop
  rtl

.segment "DRILLS"
RunDrills:
  jsr DrillWidths
  sta drill_results
  jsr DrillPulledWidths
  sta drill_results + 2
  jsr DrillJumpTable
  sta drill_results + 4
  jsr DrillLongReturn
  sta drill_results + 6
  jsr DrillTailJumps
  sta drill_results + 8
  jsr DrillRamCode
  sta drill_results + 10
  ldx #80
  jsr DrillNesting
  sta drill_results + 12
  jsr DrillMultiplier
  sta drill_results + 14
  jsr DrillDecimal
  sta drill_results + 16
  jsr DrillInlineArgument
  sta drill_results + 18
  rtl

; Right at any width.
Bump:
  inc
  inx
  rtl

; Bumps $00FF in A and in X at all four widths. A register reaches $100 only when it is wide: $400.
DrillWidths:
  stz scratch
  .repeat 4, widths
    lda #$00FF
    tax
    sep #widths << 4
    jsl BumpGate
    rep #$30
    add scratch
    stx scratch
    add scratch
    sta scratch
  .endrepeat
  rts

; A callee returns with 8-bit A, and a PLP pulls flags that no PHP pushed: $1234 + 1 + $100 = $1335.
DrillPulledWidths:
  lda #$1234
  jsr Narrow
  .a8
  inc
  pea $0404                     ; Interrupts off, and everything wide.
  plp
  plp
  .a16
  add #$0100
  rts

Narrow:
  sep #$20
  rts

; Takes 5 through each entry of a jump table, by a jump and then by a call: ((5 + 1) * 2 - 1) = 11, then 23.
DrillJumpTable:
  ldy #5
  stz scratch
@jump:
  lda scratch
  jsr @dispatch
  inc scratch
  lda scratch
  cmp #4
  bne @jump
@call:
  lda scratch
  and #3
  asl
  tax
  jsr (.loword(@steps),x)
  inc scratch
  lda scratch
  cmp #8
  bne @call
  tya
  rts
@dispatch:
  and #3
  asl
  tax
  jmp (.loword(@steps),x)
@steps:
  .addr @more, @double, @less, @same
@more:
  iny
  rts
@double:
  tya
  asl
  tay
  rts
@less:
  dey
@same:
  rts

; The third callee down returns straight to the top, past two additions of $100: 3.
DrillLongReturn:
  lda #0
  jsr @first
  rts
@first:
  inc
  jsr @second
  add #$0100
  rts
@second:
  inc
  jsr @third
  add #$0100
  rts
@third:
  inc
  plx
  plx
  rts

; 1 + ... + 20, tripled by way of a jump made with RTS, a tail jump and the mirror: 630.
DrillTailJumps:
  lda #20
  jsl SumUpTo
  jsl @by_return
  rts
@by_return:
  pea .loword(@onward - 1)
  rts
@onward:
  jml MirrorGate

; Moves a routine to work RAM, runs it, rewrites its operand and runs it again: 7 + 30 + 500 = 537.
DrillRamCode:
  ldx #.loword(@end - 1)
  ldy #drill_buffer + @end - @routine - 1
  lda #@end - @routine - 1
  phb
  .byte $44, $00, ^@routine     ; MVP to bank $00
  plb
  lda #7
  jsl drill_buffer
  ldx #500
  stx drill_buffer + 2
  jsl drill_buffer
  rts
@routine:
  add #30
  rtl
@end:

; 1 + ... + X, one call deep for each: 3240 for 80.
DrillNesting:
  txa
  beq @done
  phx
  dex
  jsr DrillNesting
  add 1,s
  plx
@done:
  rts

; The console's multiplier, inside a callee: 123 * 45 = 5535.
DrillMultiplier:
  php
  sep #$30
  .a8
  .i8
  lda #123
  ldx #45
  jsr @multiply
  plp
  lda RDMPY
  rts
@multiply:
  sta WRMPYA
  stx WRMPYB
  nop
  rts
  .a16
  .i16

; 958 + 47 - 6, in decimal: $0999.
DrillDecimal:
  lda #958
  jsl ToDecimal
  sed
  add #$0047
  sub #$0006
  cld
  rts

; The callee reads the word after its call and returns beyond it: $60EA + 1 = $60EB.
DrillInlineArgument:
  jsr @fetch
  .word $60EA
  inc
  rts
@fetch:
  lda 1,s
  tax
  inc
  inc
  sta 1,s
  lda f:DrillInlineArgument & $FF0000 | 1,x
  rts
