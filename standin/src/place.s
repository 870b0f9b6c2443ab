; Loading a place, and aiming its cameras.

.segment "VARIABLES"
camera_dx:       .res 2         ; How far the ground's camera moved in this frame.
camera_dy:       .res 2
pattern_drift:   .res 2         ; In quarters of a pixel.

.segment "CODE"

GROUND_MAP  = >VRAM_GROUND | WIDE
SECOND_MAP  = >VRAM_SECOND | WIDE
PATTERN_MAP = >VRAM_SECOND
PEOPLE      = ON_BG3 | ON_SPRITES

Styles:                         ; An Arrangement for each Place::style.
  .byte MODE_1, GROUND_MAP, PATTERN_MAP, ON_BG1 | PEOPLE, 0, 0, 0, 0
  .byte MODE_1, GROUND_MAP, SECOND_MAP, ON_BG1 | ON_BG2 | PEOPLE, 0, 0, 0, 0
  .byte MODE_1, GROUND_MAP, SECOND_MAP, ON_BG1 | PEOPLE, ON_BG2, USE_SUB, SUBTRACT | ON_BG1, 0
  .byte MODE_1, PATTERN_MAP, GROUND_MAP, ON_BG2 | PEOPLE, ON_BG1, USE_SUB, ON_BG2, 0

; X = the address of the record of place map_number, in the bank of Places.
FindPlace:
  lda map_number
  asl
  tax
  lda f:Places,x
  tax
  rtl

; Loads place map_number around the hero, while the screen is dark.
LoadPlace:
  jsl FindPlace
  phx
  jsl UploadGraphics
  plx
  ldy #place
  lda #.sizeof(Place)
  jsr CopyPlaceTable
  jsr LoadMapTables
  jsr SetUpLayers
  jsl AimCameras
  stz camera_dx
  stz camera_dy
  lda #ground
  jsl DrawLayer
  lda second + Layer::active
  beq @pattern
  lda #second
  jsl DrawLayer
@pattern:
  lda place + Place::pattern + 1
  beq @arrange
  copy_pointer source, place + Place::pattern
  ldx #VRAM_SECOND
  jsr @half
  ldx #VRAM_SECOND + $400
  jsr @half
@arrange:
  lda place + Place::style
  times 3, asl
  adc #.loword(Styles)
  tax
  jml Arrange
@half:
  ldy #$800
  jsl UploadVram
  rts

; Copies A bytes from X in the bank of Places to Y.
CopyPlaceTable:
  stx source
  ldx #^Places
  stx source + 2
  jsl CopyToRam
  rts

LoadMapTables:
  copy_pointer source, place + Place::chunk_map
  ldy #.loword(chunk_map)
  lda #$2000
  jsl CopyToRam
  copy_pointer source, place + Place::attributes
  ldy #.loword(attributes)
  lda #$2000
  jsl CopyToRam
  ldx place + Place::overlays
  ldy #overlays
  lda #4 * .sizeof(Overlay)
  jsr CopyPlaceTable
  ldx #$FFFF
  lda map_number
  bne @wrap
  ldx #$1FFF
@wrap:
  stx map_wrap
  a8
  copy map_kind, place + Place::kind
  copy map_compact, place + Place::compact
  copy no_running, place + Place::narrow
  put market_mask, STORY_MARKET
  put flown_mask, STORY_FLOWN
  a16
  rts

SetUpLayers:
  ldx #ground
  ldy #place + Place::ground
  lda #ground_strips
  jsr @layer
  ldx #second
  ldy #place + Place::second
  lda #second_strips
  jsr @layer
  put ground + Layer::vram, VRAM_GROUND
  put second + Layer::vram, VRAM_SECOND
  lda #0
  ldx place + Place::style
  cpx #STYLE_MIST
  bne @which
  lda #$80
@which:
  sta ground + Layer::which_bg
  eor #$80
  sta second + Layer::which_bg
  rts

; Gives Layer X the LayerTables at Y and the strips at A.
@layer:
  sta a:Layer::column_strip,x
  add #COLUMN_BYTES
  sta a:Layer::row_strip,x
  .repeat 5, n                  ; The three pointers.
    copy {a:Layer::blocks + 2 * n,x}, {a:LayerTables::blocks + 2 * n,y}
  .endrepeat
  copy {a:Layer::mask_offset,x}, {a:LayerTables::mask_offset,y}
  sta a:Layer::active,x
  copy {a:Layer::mask_stride,x}, {a:LayerTables::mask_stride,y}
  copy {a:Layer::entry_bits,x}, {a:LayerTables::entry_bits,y}
  rts

; Centres the ground on the hero, derives the second layer's camera, and sets the scrolls.
AimCameras:
  lda hero_x
  sub #128
  ldx #ground + Layer::camera_x
  jsr @move
  sta camera_dx
  lda hero_y
  sub #116
  ldx #ground + Layer::camera_y
  jsr @move
  sta camera_dy

  lda ground + Layer::camera_x
  jsr @slow
  adc place + Place::second_x
  ldx second + Layer::active
  bne @across
  pha
  lda pattern_drift
  lsr
  lsr
  add 1,s
  plx
@across:
  sta second + Layer::camera_x
  lda ground + Layer::camera_y
  jsr @slow
  adc place + Place::second_y
  sta second + Layer::camera_y

  ldy #ground
  jsr @scroll
  ldy #second
  jsr @scroll
  rtl

; Moves the camera word at X to A, and gives the distance in A.
@move:
  and map_wrap
  tay
  sub {a:0,x}
  pha
  tya
  sta a:0,x
  pla
  rts

@slow:
  ldx place + Place::second_shift
  beq @slowed
@halve:
  lsr
  dex
  bne @halve
@slowed:
  clc
  rts

@scroll:
  lda a:Layer::which_bg,y
  times 5, lsr
  tax
  copy {scroll,x}, {a:Layer::camera_x,y}
  lda a:Layer::camera_y,y
  dec                           ; The picture starts with line 1.
  sta scroll + 2,x
  rts
