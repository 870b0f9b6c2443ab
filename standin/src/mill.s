; The number mill: a scene that never waits, for measuring the processor alone. Holding B ends it.
; Each round sieves the primes, sorts a list, and takes divisors and roots of it.

SIEVE_SIZE  = 2048              ; 309 primes lie below it.
LIST_LENGTH = 48

.segment "VARIABLES"
mill_rounds:     .res 2
mill_primes:     .res 2
mill_digest:     .res 2         ; Of the last round's list.

.segment "MOTES"
mill_list:       .res 2 * LIST_LENGTH

.segment "MILL"

RunMill:
  a8
  put game_mode, MODE_MILL
  a16
  stz mill_rounds
@round:
  jsr SievePrimes
  jsr FillList
  jsr SortList
  jsr DigestList
  inc mill_rounds
  jsr ShowMill
  lda pad_held
  bit #PAD_B
  beq @round
  rtl

SievePrimes:
  ldx #SIEVE_SIZE - 2
  lda #0
@clear:
  sta f:mill_sieve,x
  dex
  dex
  bpl @clear
  ldy #0
  ldx #2
@number:
  lda f:mill_sieve,x
  and #$00FF
  bne @next
  iny
  jsr StrikeMultiples
@next:
  inx
  cpx #SIEVE_SIZE
  bne @number
  sty mill_primes
  rts

; Keeps X and Y.
StrikeMultiples:
  stx scratch
  txa
  bra @next
@strike:
  tax
  lda f:mill_sieve,x
  ora #1
  sta f:mill_sieve,x
  txa
@next:
  add scratch
  cmp #SIEVE_SIZE
  bcc @strike
  ldx scratch
  rts

FillList:
  lda mill_rounds
  ora #$8000
  ldx #2 * (LIST_LENGTH - 1)
@word:
  jsl Scramble
  sta mill_list,x
  dex
  dex
  bpl @word
  rts

; By insertion.
SortList:
  ldy #2
@insert:
  copy scratch, {mill_list,y}
  tyx
@shift:
  lda mill_list - 2,x
  cmp scratch
  bcc @place
  sta mill_list,x
  dex
  dex
  bne @shift
@place:
  copy {mill_list,x}, scratch
  iny
  iny
  cpy #2 * LIST_LENGTH
  bne @insert
  rts

; Replaces every eighth number by its root plus the divisor that it shares with the next, and sums up.
DigestList:
  ldy #2 * (LIST_LENGTH - 8)
@number:
  sty scratch
  lda mill_list,y
  ldx mill_list + 2,y
  jsl CommonDivisor
  sta scratch + 2
  ldy scratch
  lda mill_list,y
  jsl SquareRoot
  add scratch + 2
  sta mill_list,y
  tya
  sub #2 * 8
  tay
  bpl @number
  ldx #mill_list
  ldy #LIST_LENGTH - 1
  jsl Checksum
  sta mill_digest
  rts

; Asks for a frame without waiting for it.
ShowMill:
  ldx #TITLE_WINDOW
  ldy #3
  jsl DrawWindow
  lda #LABEL_PRIMES
  ldx #TITLE_WINDOW + TEXT_ROW + 2 * 9
  ldy mill_primes
  jsr @line
  lda #LABEL_ROUNDS
  ldx #TITLE_WINDOW + 3 * TEXT_ROW + 2 * 9
  ldy mill_rounds
  jsr @line
  a8
  put frame_ready, 1
  a16
  rts
@line:
  phy
  phx
  jsl SpellLabel
  lda 1,s
  tax
  jsl Print
  lda 3,s
  jsl SpellNumber
  pla
  add #2 * 10
  tax
  jsl Print
  ply
  rts
