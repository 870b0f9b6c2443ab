; Finding a text and spelling it out into `text_line`. The format is that of tools/texts.py.
;
; A language patch cannot change the code at the sites here; the program overrides their operands instead.

NEW_LINE   = 10
NUMBER     = 11
FIRST_WORD = $80

.segment "VARIABLES"
text_number:     .res 2         ; What NUMBER stands for.
text_asked:      .res 2         ; Twice the number of the last message.
text_line:       .res 128

; Each of these spells out text A of its table.
fixed_segment "TEXT_LOOKUPS", $80B4EF
SpellLabel:
  asl
  tax
  a8
  site $80B4F3
  lda #^Texts                   ; The table's bank,
  site $80B4F5
  ldy #LABEL_TABLE
  sta source + 2
  site $80B4FA
  lda #^Texts                   ; and that of the strings.
  jmp SpellFromTable
  .a16

  skip_to $80B5BC
SpellName:
  asl
  tax
  a8
  site $80B5C0
  lda #^Texts
  site $80B5C2
  ldy #NAME_TABLE
  sta source + 2
  site $80B5C7
  lda #^Texts
  jmp SpellFromTable

; Adds dictionary word A at X of text_line. Keeps Y; A is 8 bits wide.
  skip_to $80B970
SpellWord:
  phy
  txy
  a16
  and #$007F
  asl
  tax
  lda f:DictionaryPointers,x
  sub #DICTIONARY_POINTER
  tax
  a8
  copy scratch, {f:DictionaryWords,x}
@letter:
  inx
  copy {text_line,y}, {f:DictionaryWords,x}
  iny
  dec scratch
  bne @letter
  tyx
  ply
  rts
  .a16

fixed_segment "MESSAGE_LOOKUP", $80BBDA
SpellMessage:
  asl
  tax
  a8
  site $80BBDE                  ; X is twice the message's number.
  stx text_asked
  site $80BBE1
  lda #^Texts
  site $80BBE3
  ldy #MESSAGE_TABLE
  sta source + 2
  site $80BBE8
  lda #^Texts
  jmp SpellFromTable
  .a16

fixed_segment "BATTLE_LOOKUP", $83D5A2
SpellBattleLine:
  asl
  tax
  ldy #BATTLE_TABLE
  a8
  site $83D5A9
  lda #^Texts
  sta source + 2
  jml SpellFromTable

.segment "CODE"

; Spells the string, in bank A, that entry X / 2 of table Y points to. A is 8 bits wide on entry.
.a8
SpellFromTable:
  sty source
  txy
  pha
  a16
  lda [source],y
  sta source
  a8
  pla
  sta source + 2
  ldx #0
  txy
@next:
  lda [source],y
  iny
  cmp #FIRST_WORD
  bcs @word
  cmp #NUMBER
  beq @number
  sta text_line,x
  inx
  cmp #0
  bne @next
  a16
  rtl
  .a8
@word:
  jsr SpellWord
  bra @next
@number:
  jsr SpellDigits
  bra @next

; Adds text_number at X of text_line. Keeps Y; A is 8 bits wide.
SpellDigits:
  phy
  phx
  a16
  lda text_number
  jsl ToDecimal
  plx
  ldy #4
@leading_zero:
  bit #$F000
  bne @digit
  times 4, asl
  dey
  cpy #1
  bne @leading_zero
@digit:
  pha
  xba
  times 4, lsr
  and #$000F
  ora #'0'
  sta text_line,x               ; The high byte ends the text for now.
  inx
  pla
  times 4, asl
  dey
  bne @digit
  a8
  ply
  rts
  .a16

; Spells out the number A alone. Keeps text_number.
SpellNumber:
  ldy text_number
  sta text_number
  ldx #0
  a8
  jsr SpellDigits
  a16
  sty text_number
  rtl
