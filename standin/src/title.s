; The title screen. START leaves it; SELECT runs the number mill.

TITLE_WINDOW = 22 * TEXT_ROW

.segment "CODE"

TitleArrangement:
  .byte MODE_1, >VRAM_GROUND, 0, ON_BG1 | ON_BG3 | ON_SPRITES, 0, 0, 0, 0

PlayTitle:
  ldx #.loword(TitlePicture)
  ldy #VRAM_GROUND
  jsl UploadPicture
  ldx #.loword(TitleArrangement)
  jsl Arrange
  put scroll + 2, $FFFF
  hdma 1, CGADD, DMA_PAIRS, DUSK
  put hdma_channels, 1 << 1
  lda #SPRITE_PETAL
  jsl StartWeather
  jsl ClearText
  jsr DrawTitleWindow
  jsr DrawTitleSprites
  lda #SONG_TITLE
  jsl_slow StartSong
  jsl FadeIn
@frame:
  jsr DrawTitleSprites
  jsl SleepFrame
  lda pad_pressed
  bit #PAD_START
  bne @start
  bit #PAD_SELECT
  beq @frame
  jsl RunMill
  jsr DrawTitleWindow
  bra @frame
@start:
  lda #SONG_TOWN
  jsl FadeSongUnless
  lda #0
  jml FadeOut

DrawTitleWindow:
  a8
  put game_mode, MODE_TITLE
  a16
  ldx #TITLE_WINDOW
  ldy #3
  jsl DrawWindow
  lda #LABEL_STAND_IN
  jsl SpellLabel
  ldx #TITLE_WINDOW + TEXT_ROW
  jsl PrintCentred
  lda #LABEL_START
  jsl SpellLabel
  ldx #TITLE_WINDOW + 3 * TEXT_ROW
  jsl PrintCentred
  rts

DrawTitleSprites:
  jsl BeginSprites
  jsl DrawWeather
  jsl EndSprites
  rts
