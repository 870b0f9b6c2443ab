; The SA-1 multiplies its way through a table in I-RAM without a stop, while the S-CPU counts.

.include "cartridge.inc"

CCNT = $2200
CRV  = $2203
CIWP = $222A
MCNT = $2250
MA   = $2251
MB   = $2253
MR   = $2306

TABLE = $3100

  cartridge $23, $35
  ldx #Sa1Reset
  stx CRV
  stz CCNT
@count:
  inc $10
  bne @count
  inc $11
  bra @count

Sa1Reset:
  clc
  xce
  put CIWP, $FF
  stz MCNT
  rep #$30
@table:
  ldx #$01FE
@word:
  lda TABLE,x
  sta MA
  stx MB
  clc
  adc #$1235
  eor MR
  sta TABLE,x
  dex
  dex
  bpl @word
  bra @table
