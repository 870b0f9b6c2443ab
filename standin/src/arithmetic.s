; Pure routines: they read registers (and, for Checksum, work RAM), use only the stack, and return
; for every input, whatever the direct page, the data bank and the flags. That suits the function tester.

.segment "ARITHMETIC"

; A = the low byte of A times the low byte of X.
MultiplyBytes:
  php
  cld
  and #$00FF
  pha
  txa
  xba
  and #$FF00
  ldx #8
@bit:
  asl
  bcc @next
  add 1,s
@next:
  dex
  bne @bit
  plx
  plp
  rtl

; A = the square root of A, rounded down: how many odd numbers can be taken from it.
SquareRoot:
  php
  cld
  ldx #1
@subtract:
  phx
  sec
  sbc 1,s
  plx
  bcc @done
  inx
  inx
  bra @subtract
@done:
  txa
  lsr
  plp
  rtl

; A = the remainder of A divided by X; A itself if X is 0. Keeps X.
Remainder:
  php
  cld
  phx
  tax
  lda #0
  ldy #16
@bit:
  pha
  txa
  asl
  tax
  pla
  rol
  bcs @subtract
  cmp 1,s
  bcc @next
@subtract:
  sbc 1,s
@next:
  dey
  bne @bit
  plx
  plp
  rtl

; A = the greatest common divisor of A and X.
CommonDivisor:
  cpx #0
  beq @done
  jsl Remainder
  txy
  tax
  tya
  bra CommonDivisor
@done:
  rtl

; A = the last four decimal digits of A, one to a nibble.
ToDecimal:
  php
  sed
  tax
  lda #0
  ldy #16
@bit:
  pha
  txa
  asl
  tax
  lda 1,s
  adc 1,s                       ; Doubles in decimal, and brings in the next bit.
  sta 1,s
  pla
  dey
  bne @bit
  plp
  rtl

; A = the number that follows A in a sequence that visits all but 0.
Scramble:
  pha
  times 7, asl
  eor 1,s
  sta 1,s
  times 9, lsr
  eor 1,s
  sta 1,s
  xba
  and #$FF00
  eor 1,s
  sta 1,s
  pla
  rtl

; A = a checksum of the words from address X of bank $7E; the low six bits of Y, plus 1, count them.
Checksum:
  php
  cld
  tya
  and #63
  tay
  lda #$5AA5
@word:
  asl
  adc f:$7E0000,x
  inx
  inx
  dey
  bpl @word
  plp
  rtl
