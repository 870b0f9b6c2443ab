; The flight over the world, in mode 7. HDMA gives each line its own scale and its own haze.

FLIGHT_START_X = 600            ; On the 1024 x 1024 picture of the world.
FLIGHT_START_Y = 640

.segment "VARIABLES"
flying:          .res 2
heading:         .res 2         ; 256 to a turn, clockwise from north.
flight_x:        .res 2         ; In 64ths of a pixel.
flight_y:        .res 2
flight_centre:   .res 4         ; In pixels.

.segment "CODE"
FlightArrangement:
  .byte MODE_7, 0, 0, ON_SPRITES, 0, 0, ON_BG1 | ON_BACKDROP, 0

.segment "FLIGHT"

HorizonTable:                   ; HDMA to TM.
  .byte HORIZON, ON_SPRITES, 1, ON_SPRITES | ON_BG1, 0

; Starts and ends in the dark. A lands.
PlayFlight:
  jsr EnterFlight
@frame:
  jsr Steer
  jsr ShowFlight
  jsl WaitFrame
  lda pad_pressed
  bit #PAD_A
  beq @frame
  lda #STORY_FLOWN
  tsb story_flags
  lda #SONG_TOWN
  jsl FadeSongUnless
  lda #0
  jsl FadeOut
  stz flying
  rtl

EnterFlight:
  point source, FLIGHT_MEMORY
  ldx #0
  ldy #FLIGHT_MEMORY_BYTES
  jsl UploadVram
  point source, FLIGHT_COLOURS
  lda #0
  jsl UploadColours
  ldx #.loword(FlightArrangement)
  jsl Arrange
  put DMAP + 16 * 1, <M7A << 8 | DMA_PAIRS
  put DMAP + 16 * 2, <M7C << 8 | DMA_PAIRS
  hdma 3, TM, DMA_BYTE, HorizonTable
  hdma 4, COLDATA, DMA_BYTE, DISTANCE_HAZE
  put hdma_channels, %11110
  put flight_x, FLIGHT_START_X * 64
  put flight_y, FLIGHT_START_Y * 64
  put heading, 236
  inc flying
  jsr ShowFlight
  lda #SONG_FLIGHT
  jsl StartSong
  jsl FadeIn
  rts

; Turns as the pad says, and moves on by a pixel.
Steer:
  lda pad_held
  bit #PAD_LEFT
  beq @right
  dec heading
@right:
  bit #PAD_RIGHT
  beq @advance
  inc heading
@advance:
  lda heading
  and #$00FF
  sta heading
  jsr @sine
  add flight_x
  sta flight_x
  lda heading
  sub #64
  jsr @sine
  add flight_y
  sta flight_y
  rts
@sine:
  and #$00FF
  tax
  lda f:SINES,x
  and #$00FF
  lsr
  sub #64
  rts

ShowFlight:
  lda flight_x
  times 6, lsr
  sta flight_centre
  sub #128
  sta scroll
  lda flight_y
  times 6, lsr
  sta flight_centre + 2
  sub #PIVOT
  sta scroll + 2

  jsl BeginSprites
  put sprite_x, 112
  lda frame_count
  lsr
  jsl Bob
  adc #PIVOT - 72
  sta sprite_y
  put sprite_tile, SPRITE_AIRSHIP | SPRITE_ABOVE
  jsl PutBigSprite
  put sprite_x, 120
  put sprite_y, PIVOT - 8
  put sprite_tile, SPRITE_SHADOW | SPRITE_ABOVE
  jsl PutSprite
  jsl EndSprites
  rts

; From the NMI: the centre of the turn, and the two tables for the heading.
PresentFlight:
  lda heading
  ldy #16 * 1
  jsr @table
  lda heading
  sub #64
  ldy #16 * 2
  jsr @table
  a8
  write_twice M7X, flight_centre
  write_twice M7Y, flight_centre + 2
  a16
  rtl
@table:
  and #$00FF
  asl
  asl
  tax
  copy {A1T,y}, {f:Perspectives,x}
  copy {A1T + 1,y}, {f:Perspectives + 1,x}
  rts
