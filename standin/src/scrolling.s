; Keeps a layer's tilemap right for its camera, by decoding the strip of cells that scrolls in.
; Nothing outside the 17 x 15 cells that the picture can touch is kept right.

VIEW_COLUMNS = 17
VIEW_ROWS    = 15
COLUMN_BYTES = 128              ; Two columns of 32 entries.
ROW_BYTES    = 256              ; Two rows of 32 entries, for each half of the tilemap.

.segment "BUFFERS"
ground_strips:   .res COLUMN_BYTES + ROW_BYTES
second_strips:   .res COLUMN_BYTES + ROW_BYTES

.segment "MAP"

; Draws all that layer A shows, while the screen is dark.
DrawLayer:
  phd
  tcd
  put Layer::block_x, $FFFF     ; The last block was of another map.
  lda Layer::camera_x
  and #$FFF0
  sta Layer::shown_x
  lda Layer::camera_y
  and #$FFF0
  sta Layer::shown_y
  sta Layer::cell_y
  ldx #VIEW_ROWS
@row:
  phx
  jsr StreamRow
  jsl SendTransfers
  lda Layer::cell_y
  add #16
  sta Layer::cell_y
  plx
  dex
  bne @row
  pld
  rtl

; Follows the camera of layer A, which has moved by less than a cell.
ScrollLayer:
  phd
  tcd
  lda Layer::camera_x
  and #$FFF0
  ldy #16 * (VIEW_COLUMNS - 1)
  ldx #Layer::shown_x
  jsr FindNewEdge
  bcc @vertical
  sta Layer::cell_x
  jsr StreamColumn
@vertical:
  lda Layer::camera_y
  and #$FFF0
  ldy #16 * (VIEW_ROWS - 1)
  ldx #Layer::shown_y
  jsr FindNewEdge
  bcc @done
  sta Layer::cell_y
  jsr StreamRow
@done:
  pld
  rtl

; Moves the layer's field X to A. If that is a change, sets the carry and gives in A the edge that
; has come into view: the near one, or the one Y further on.
FindNewEdge:
  pha
  sub {z:0,x}
  and map_wrap
  beq @still
  cmp #16
  beq @forwards
  ldy #0
@forwards:
  pla
  sta z:0,x
  tya
  add z:0,x
  sec
  rts
@still:
  pla
  clc
  rts

; Queues the column of cells at Layer::cell_x.
StreamColumn:
  copy Layer::cell_y, Layer::shown_y
  put Layer::cells_left, VIEW_ROWS
@cell:
  jsr DecodeCell
  lda Layer::cell_y
  and #$00F0
  lsr
  lsr
  adc Layer::column_strip
  tax
  copy {a:0,x}, Layer::tiles
  copy {a:64,x}, Layer::tiles + 2
  copy {a:2,x}, Layer::tiles + 4
  copy {a:66,x}, Layer::tiles + 6
  lda Layer::cell_y
  add #16
  sta Layer::cell_y
  dec Layer::cells_left
  bne @cell

  put a:scratch, STEP_DOWN
  lda Layer::cell_x
  and #$0100
  asl
  asl
  ora Layer::vram
  sta Layer::work
  lda Layer::cell_x
  and #$00F0
  times 3, lsr
  ora Layer::work
  tax
  ldy Layer::column_strip
  phx
  lda #COLUMN_BYTES / 2
  jsl QueueTransfer
  plx
  inx
  lda Layer::column_strip
  add #COLUMN_BYTES / 2
  tay
  lda #COLUMN_BYTES / 2
  jsl QueueTransfer
  rts

; Queues the row of cells at Layer::cell_y.
StreamRow:
  copy Layer::cell_x, Layer::shown_x
  put Layer::cells_left, VIEW_COLUMNS
@cell:
  jsr DecodeCell
  lda Layer::cell_x
  and #$01F0
  lsr
  lsr
  cmp #64
  bcc @first_half
  adc #64 - 1
@first_half:
  adc Layer::row_strip
  tax
  copy {a:0,x}, Layer::tiles
  copy {a:2,x}, Layer::tiles + 2
  copy {a:64,x}, Layer::tiles + 4
  copy {a:66,x}, Layer::tiles + 6
  lda Layer::cell_x
  add #16
  sta Layer::cell_x
  dec Layer::cells_left
  bne @cell

  put a:scratch, STEP_ACROSS
  lda Layer::cell_y
  and #$00F0
  asl
  asl
  ora Layer::vram
  tax
  ldy Layer::row_strip
  ora #$0400
  pha
  lda #ROW_BYTES / 2
  jsl QueueTransfer
  plx
  lda Layer::row_strip
  add #ROW_BYTES / 2
  tay
  lda #ROW_BYTES / 2
  jsl QueueTransfer
  rts
