; The frame's list of sprites: BeginSprites, PutSprite for each from front to back, EndSprites.

SPRITE_AMONG = $2000            ; Priorities: under the canopy, or over it.
SPRITE_ABOVE = $3000
SPRITE_LARGE = 2                ; 16 x 16.
OFF_SCREEN   = 240
SIDE_REACH   = 64               ; How far beside the picture a sprite may start.

.segment "ZEROPAGE"
sprite_x:        .res 2         ; On the screen.
sprite_y:        .res 2
sprite_tile:     .res 2         ; With its palette and priority.
sprite_size:     .res 2
oam_used:        .res 2         ; Bytes.

.segment "VARIABLES"
sprite_count:    .res 2         ; In the last frame.

.segment "BUFFERS"
oam:             .res 544
oam_extra:       .res 512       ; Each sprite's two high bits, at the same offset as its entry.

fixed_segment "SPRITES", $82A3A0
PutSprite:
  lda sprite_y
  add #16
  cmp #16 + 224
  bcs @drop
  lda sprite_x
  add #SIDE_REACH
  site $82A3B2                  ; The widescreen hook moves this limit to the right.
  cmp #SIDE_REACH + 256
  bcs @drop
  site $82A3B7
  cmp #512                      ; Any further, and nine bits would bring it back in on the left.
  bcc AppendSprite
  site $82A3CD
@drop:
  rtl

AppendSprite:
  ldx oam_used
  cpx #512
  bcs @full
  copy {oam,x}, sprite_x
  xba
  and #1
  ora sprite_size
  sta oam_extra,x
  copy {oam + 1,x}, sprite_y
  copy {oam + 2,x}, sprite_tile
  times 4, inx
  stx oam_used
@full:
  rtl

; Puts a 32 x 32 picture, as four sprites.
PutBigSprite:
  put sprite_size, SPRITE_LARGE
  ldy #0
@quarter:
  jsl PutSprite
  tyx
  lda sprite_x
  add f:@steps,x
  sta sprite_x
  lda sprite_y
  add f:@steps + 2,x
  sta sprite_y
  lda sprite_tile
  add f:@steps + 4,x
  sta sprite_tile
  times 6, iny
  cpy #4 * 6
  bne @quarter
  rtl
@steps:                         ; Around the square, back to where it began.
  .addr 16, 0, $02,  0, 16, $20,  -16, 0, -$02,  0, -16, -$20

BeginSprites:
  stz oam_used
  rtl

; Hides the entries that are left over, and packs the high bits.
EndSprites:
  lda oam_used
  tax
  lsr
  lsr
  sta sprite_count
  lda #OFF_SCREEN << 8
  bra @test
@hide:
  sta oam,x
  stz oam_extra,x
  times 4, inx
@test:
  cpx #512
  bcc @hide
  ldx #0
  txy
@pack:
  a8
  lda oam_extra + 12,x
  .repeat 3, n
    asl
    asl
    ora oam_extra + 8 - 4 * n,x
  .endrepeat
  sta oam + 512,y
  iny
  a16
  txa
  add #16
  tax
  cpy #32
  bne @pack
  rtl
