; The people and cats of a place. They stroll to and fro, and are drawn while they are near the picture.

MAX_FOLK = 12

.segment "VARIABLES"
folk_in_view:    .res 2

.segment "BUFFERS"
folk_list:       .res MAX_FOLK * .sizeof(Folk) + 2

; Both set the carry if the Folk that is the direct page is within 64 pixels of the picture.
; The widescreen hooks widen that, and go on at one of the two answers.
fixed_segment "CULL", $80C6EE
PersonInView:
  site $80C6EE
  lda Folk::south
  sub ground + Layer::camera_y
  add #64
  and #$1FFF
CullRow:
  cmp #384
  bcs OutOfView
  lda Folk::east
  sub ground + Layer::camera_x
  jsr CullColumn
  bcs OutOfView
  site $80C712
  inc folk_in_view
  sec
  rtl
  skip_to $80C719
OutOfView:
  clc
  rtl

  skip_to $80C71E
AnimalInView:                   ; Up and down, animals know nothing of the world's wrap.
  site $80C71E
  lda Folk::south
  sub ground + Layer::camera_y
  add #64
  bra CullRow

CullColumn:
  add #64
  and #$1FFF
  cmp #384
  rts

.segment "CODE"

StepsAcross:                    ; For each facing.
  .addr 0, 0, -1, 1
StepsDown:
  .addr 1, -1, 0, 0

LoadFolk:
  ldx place + Place::folk
  ldy #folk_list
  lda #MAX_FOLK * .sizeof(Folk)
  jsr CopyPlaceTable
  rtl

; Calls a routine with each Folk in turn as the direct page.
.macro for_each_folk routine
  phd
  lda #folk_list
:
  tcd
  lda Folk::sprite
  beq :+
  jsr routine
  tdc
  add #.sizeof(Folk)
  bra :-
:
  pld
.endmacro

MoveFolk:
  for_each_folk Stroll
  rtl

Stroll:
  lda Folk::stroll
  beq @done
  inc Folk::walked
  lda Folk::walked
  lsr
  bcs @done                     ; Half a pixel a frame.
  lda Folk::facing
  asl
  tax
  lda Folk::east
  add StepsAcross,x
  and map_wrap
  sta Folk::east
  lda Folk::south
  add StepsDown,x
  sta Folk::south
  lda Folk::walked
  cmp Folk::stroll
  bcc @done
  stz Folk::walked
  lda Folk::facing
  eor #1
  sta Folk::facing
@done:
  rts

DrawFolk:
  stz folk_in_view
  for_each_folk DrawOneOfTheFolk
  rtl

DrawOneOfTheFolk:
  cmp #SPRITE_CAT
  beq @animal
  jsl PersonInView
  bra @culled
@animal:
  jsl_slow AnimalInView
@culled:
  bcc @done
  lda Folk::walked
  and #8
  lsr
  lsr
  ora Folk::sprite
  sta a:sprite_tile
  lda Folk::facing
  ldx Folk::east
  ldy Folk::south
  phd
  pea 0
  pld
  jsl PutFigure
  pld
@done:
  rts

; Puts the figure of sprite_tile, facing A, with its feet at X, Y of the map.
PutFigure:
  asl
  asl
  ora #SPRITE_AMONG
  tsb sprite_tile
  put sprite_size, SPRITE_LARGE
  txa
  sub ground + Layer::camera_x
  jsr @signed
  sub #8
  sta sprite_x
  tya
  sub ground + Layer::camera_y
  jsr @signed
  sub #14
  sta sprite_y
  jml PutSprite & $7FFFFF
@signed:                        ; From 13 bits.
  and #$1FFF
  eor #$1000
  sub #$1000
  rts

; Sets the carry if someone is in the cell ahead of the hero; then X is their record.
FindFolkAhead:
  ldx #folk_list
@next:
  lda a:Folk::sprite,x
  beq @nobody
  lda a:Folk::east,x
  sub ahead_x
  jsr @near
  bcs @other
  lda a:Folk::south,x
  sub ahead_y
  jsr @near
  bcs @other
  sec
  rtl
@other:
  txa
  add #.sizeof(Folk)
  tax
  bra @next
@nobody:
  clc
  rtl
@near:
  add #12
  and map_wrap
  cmp #25
  rts
