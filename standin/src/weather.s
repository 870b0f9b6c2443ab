; Petals on the wind, or sparks in the dark. They multiply in software, which keeps the processor
; about as busy as a real game does.

MOTES      = 50
MOTE_RANGE = 384                ; They wrap in a band this wide, centred on the picture.

.struct Mote
  across .word                  ; In sixteenths of a pixel.
  down   .word
  phase  .word
  nature .word                  ; Random bits that set its speed and its sway.
  sway   .word                  ; Pixels to the right.
.endstruct

.segment "ZEROPAGE"
wind_x:          .res 2         ; This frame's movement of them all.
wind_y:          .res 2

.segment "VARIABLES"
weather:         .res 2         ; Their sprite, or 0.

.segment "MOTES"
motes:           .res MOTES * .sizeof(Mote)

.segment "WEATHER"

; Scatters motes of sprite A.
StartWeather:
  sta weather
  ldx #0
  lda #$1D2B
@word:
  jsl Scramble
  pha
  and #$0FFF
  sta motes,x
  pla
  inx
  inx
  cpx #MOTES * .sizeof(Mote)
  bne @word
  ldx #0                        ; Evenly across, so that about as many are in view at any time.
  txa
@mote:
  sta motes + Mote::across,x
  add #MOTE_RANGE * 16 / MOTES
  times .sizeof(Mote), inx
  cpx #MOTES * .sizeof(Mote)
  bne @mote
  rtl

; Moves the motes against the camera, and puts their sprites.
DrawWeather:
  lda weather
  beq @done
  stz sprite_size
  lda camera_dx
  times 4, asl
  eor #$FFFF
  sub #3
  sta wind_x
  lda camera_dy
  times 4, asl
  eor #$FFFF
  add #5
  sta wind_y
  ldy #0
@mote:
  jsr MoveMote
  lda transfers_end             ; A frame that has decoded a strip of the map has no time for this.
  bne @put
  jsr SwayMote
@put:
  jsr PutMote
  tya
  add #.sizeof(Mote)
  tay
  cpy #MOTES * .sizeof(Mote)
  bne @mote
@done:
  rtl

MoveMote:
  lda motes + Mote::nature,y
  and #7
  add motes + Mote::down,y
  add wind_y
  and #256 * 16 - 1
  sta motes + Mote::down,y
  lda motes + Mote::across,y
  add wind_x
  bpl @not_left
  add #MOTE_RANGE * 16
@not_left:
  cmp #MOTE_RANGE * 16
  bcc @within
  sbc #MOTE_RANGE * 16
@within:
  sta motes + Mote::across,y
  lda motes + Mote::nature,y
  and #$00FF
  ora #$0100
  add motes + Mote::phase,y
  sta motes + Mote::phase,y
  rts

PutMote:
  lda motes + Mote::across,y
  times 4, lsr
  add motes + Mote::sway,y
  sub #(MOTE_RANGE - 256) / 2 + 8
  sta sprite_x
  lda motes + Mote::down,y
  times 4, lsr
  sub #16
  sta sprite_y
  lda motes + Mote::phase + 1,y
  times 3, lsr
  and #3
  ora weather
  ora #SPRITE_ABOVE
  sta sprite_tile
  jsl PutSprite
  rts

SwayMote:
  lda motes + Mote::phase + 1,y
  and #$00FF
  tax
  lda f:SINES,x
  tax
  lda motes + Mote::nature,y
  times 4, lsr
  and #31
  jsl MultiplyBytes
  xba
  and #$00FF
  sta motes + Mote::sway,y
  rts
