; Works out what a cell of a map looks like, from the tables of tools/map_format.py.
;
; The direct page is the Layer, and the cell is at its cell_x and cell_y.

SOLID       = $80               ; In `attributes`.
SHUT_CHEST  = 1 * 8             ; Metatiles, as offsets into Layer::entries.
OPEN_CHEST  = 2 * 8
OVERLAY_REACH = 48              ; No overlay is wider or taller, which rules most cells out quickly.

.segment "VARIABLES"
map_wrap:        .res 2         ; Masks a position: the world is 8192 pixels around.

fixed_segment "MASKS", $819AC2
ChestBits:
  .byte $01, $02, $04, $08, $10, $20, $40, $80
  skip_to $819B19
ColumnMasks:
  .word $80, $40, $20, $10, $08, $04, $02, $01

.segment "MAP"

; Y = where the cell is in Layer::metatiles and in `attributes`.
LocateCell:
  lda Layer::cell_x
  and #$FFE0
  tax
  lda Layer::cell_y
  and #$FFE0
  cmp Layer::block_y
  bne @other_block
  cpx Layer::block_x
  beq @quarter
@other_block:
  stx Layer::block_x
  sta Layer::block_y
  jsr FindBlock
@quarter:
  lda Layer::cell_y
  and #16
  cmp #16
  lda Layer::block
  rol
  tay
  lda Layer::cell_x
  and #16
  cmp #16
  tya
  rol
  tay
  rts

; Sets Layer::block to the number of the block that holds the cell.
FindBlock:
  @row    = Layer::work         ; Of blocks, counted through all the chunks.
  @column = Layer::work + 2
  @mask   = Layer::work + 4
  lda Layer::cell_y
  and map_wrap
  and #$FF00
  times 3, lsr
  sta @row
  lda Layer::cell_x + 1
  and #31
  ora @row
  tax
  lda Layer::cell_y - 1
  and #$E000
  sta @row
  lda f:chunk_map,x
  and #$00FF
  ora @row
  .repeat 3                     ; Rotates the row within the chunk round to below the chunk's id.
    asl
    adc #0
  .endrepeat
  sta @row

  lda Layer::cell_x
  and #$00E0
  times 4, lsr
  tax
  lsr
  sta @column
  copy @mask, {f:ColumnMasks,x}
  lda @row
  times 3, asl
  ora @column
  tay
  lda [Layer::blocks],y
  and #$00FF
  sta Layer::block

  lda @row
  add Layer::mask_offset
  tay
  ldx #$100
  jsr @plane
  ldx #$200
  jsr @plane
  lda map_compact
  and #$00FF
  bne @done
  lda map_kind
  and #$00FF
  cmp #4
  beq @done
  ldx #$400
  jsr @plane
@done:
  rts

; Adds X to the block's number if its bit is set in the mask row at Y, and moves Y on a plane.
@plane:
  lda [Layer::blocks],y
  and @mask
  beq @clear
  txa
  tsb Layer::block
@clear:
  tya
  add Layer::mask_stride
  tay
  rts

; A = the cell's metatile, as an offset into Layer::entries.
FindMetatile:
  jsr LocateCell
  tyx
  a8
  lda f:attributes,x
  xba
  lda [Layer::metatiles],y
  a16
  times 3, asl
  cmp #SHUT_CHEST
  bne @done
  lda map_kind
  and #$00FE
  cmp #2
  bne @shut
  jsr FindChest
  bcc @shut
  and f:chest_flags,x
  beq @shut
  lda #OPEN_CHEST
  rts
@shut:
  lda #SHUT_CHEST
@done:
  rts

; Sets the carry if the cell is in the place's list of chests. Then X is its byte of chest_flags,
; A its bit there, and Y its record's offset from ChestLists.
FindChest:
  @number = Layer::work
  lda map_number
  asl
  tax
  lda f:ChestLists,x
  beq @none
  pha
  inc
  tax
  stz @number
@chest:
  lda f:ChestLists + Chest::left,x
  bit #1
  bne @end
  cmp Layer::cell_x
  bne @next
  lda f:ChestLists + Chest::top,x
  cmp Layer::cell_y
  beq @found
@next:
  times .sizeof(Chest), inx
  inc @number
  bra @chest
@end:
  pla
@none:
  clc
  rts
@found:
  txy
  ldx @number
  lda f:ChestBits,x
  and #$00FF
  sta @number
  plx
  lda f:ChestLists,x
  and #$00FF
  tax
  lda @number
  sec
  rts

; Fills Layer::tiles with the cell's four tilemap entries.
DecodeCell:
  tdc
  cmp #ground                   ; No place has overlays on its second layer.
  bne @from_map
  ldx #0
@overlay:
  lda overlays + Overlay::active,x
  and #$00FF
  beq @next
  lda Layer::cell_y
  sub {overlays + Overlay::top,x}
  and map_wrap
  cmp #OVERLAY_REACH
  bcs @next
  tay
  lda Layer::cell_x
  sub {overlays + Overlay::left,x}
  and map_wrap
  cmp #OVERLAY_REACH
  bcs @next
  jsr ReadOverlay
  bcs @done
@next:
  txa
  add #.sizeof(Overlay)
  tax
  cpx #4 * .sizeof(Overlay)
  bne @overlay
@from_map:
  jsr FindMetatile
  tay
  .repeat 4, n
    lda [Layer::entries],y
    ora Layer::entry_bits
    sta Layer::tiles + 2 * n
    iny
    iny
  .endrepeat
@done:
  rts

; If overlay X covers the cell, which is A, Y pixels from its corner, fills Layer::tiles from it
; and sets the carry. Otherwise keeps X.
ReadOverlay:
  @column = Layer::work
  @row    = Layer::work + 2
  @across = Layer::work + 4     ; Bytes from a tile of its list to the one on the right,
  @down   = Layer::work + 6     ; and to the one below.
  times 3, lsr
  sta @column
  tya
  times 3, lsr
  sta @row
  jsr OverlayIsShown
  bcc @miss
  lda overlays + Overlay::width,x
  and #$00FF
  sta @across
  lda overlays + Overlay::height,x
  and #$00FF
  sta @down
  bit overlays + Overlay::by_columns - 1,x
  bmi @by_columns
  lsr @across
  jsr @inside
  bcs @miss
  lda @across
  asl
  sta @down
  put @across, 2
  bra @read
@miss:
  clc
  rts
@by_columns:
  lsr @down
  jsr @inside
  bcs @miss
  lda @down
  asl
  sta @across
  put @down, 2
@read:
  lda overlays + Overlay::frame,x
  and #$00FF
  add overlays + Overlay::lists,x
  tax
  lda f:PLACES_BANK,x
  pha
  lda @column
  ldx @across
  jsl MultiplyBytes
  add 1,s
  sta 1,s
  lda @row
  ldx @down
  jsl MultiplyBytes
  add 1,s
  plx
  .repeat 2, line
    tax
    tay
    copy Layer::tiles + 4 * line, {f:PLACES_BANK,x}
    tya
    add @across
    tax
    copy Layer::tiles + 4 * line + 2, {f:PLACES_BANK,x}
    tya
    add @down
  .endrepeat
  sec
  rts

; Clears the carry if the cell is within the size in @across and @down.
@inside:
  lda @column
  cmp @across
  bcs @outside
  lda @row
  cmp @down
@outside:
  rts

; Sets the carry if overlay X is on this layer and its story flag, if it has one, is set.
OverlayIsShown:
  lda overlays + Overlay::which_bg,x
  eor Layer::which_bg
  and #$0080
  bne @hidden
  lda overlays + Overlay::flag,x
  sub #OVERLAY_FLAG_BIAS
  tay
  lda overlays + Overlay::kind,x
  cmp #OVERLAY_IF_MARKET
  beq @market
  cmp #OVERLAY_IF_FLOWN
  bne @shown
  lda flown_mask
  bra @test
@market:
  lda market_mask
@test:
  and a:0,y
  and #$00FF
  beq @hidden
@shown:
  sec
  rts
@hidden:
  clc
  rts

; Makes the ground the direct page, with the cell that holds position X, Y. The caller ends with PLD.
.macro enter_ground_cell
  phd
  pea ground
  pld
  txa
  and #$FFF0
  sta Layer::cell_x
  tya
  and #$FFF0
  sta Layer::cell_y
.endmacro

; Clears Z if the ground at X, Y cannot be walked on.
IsSolid:
  enter_ground_cell
  jsr LocateCell
  pld
  tyx
  lda f:attributes,x
  and #SOLID
  rtl

; Opens the chest at X, Y. A = its gold, or 0 if there is no shut chest.
OpenChest:
  enter_ground_cell
  jsr FindChest
  bcc @nothing
  pha
  and f:chest_flags,x
  bne @empty
  pla
  ora f:chest_flags,x
  sta f:chest_flags,x
  phy
  jsr StreamColumn
  plx
  pld
  lda f:ChestLists + Chest::gold,x
  rtl
@empty:
  pla
@nothing:
  pld
  lda #0
  rtl
