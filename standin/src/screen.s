; The picture unit: uploads, fades, and what the NMI hands it.

LOAD_FIELDS = 16                ; The dark between scenes, whatever their loading takes.
MAX_TRANSFERS = 12

; How a scene's layers are arranged.
.struct Arrangement
  bg_mode    .byte
  bg1_map    .byte
  bg2_map    .byte
  main       .byte
  sub_screen .byte
  math_with  .byte
  math_on    .byte
             .byte
.endstruct

.struct Transfer
  vram   .word
  from   .addr                  ; In low work RAM.
  length .word
  step   .word                  ; For VMAIN.
.endstruct

.segment "VARIABLES"
brightness:      .res 2
mosaic:          .res 2
main_layers:     .res 2
hidden_layers:   .res 2
hdma_channels:   .res 2
scroll:          .res 8         ; BG1 across and down, then BG2.
dark_until:      .res 2
transfers:       .res MAX_TRANSFERS * .sizeof(Transfer)
transfers_end:   .res 2
block_move:      .res 4         ; Code, because MVN names its banks in its operand.

.segment "CODE"

; Sets what no scene changes.
SetUpScreen:
  a8
  ldx #SETINI - OBSEL
@clear:
  cpx #OAMDATA - OBSEL
  beq @next
  stz OBSEL,x                   ; Twice, for the registers that take two bytes.
  stz OBSEL,x
@next:
  dex
  bpl @clear
  put COLDATA, $E0
  put OBSEL, VRAM_SPRITES >> 13
  put BG3SC, >VRAM_TEXT
  put BG34NBA, VRAM_FONT >> 12
  put BG3VOFS, $FF
  sta BG3VOFS
  a16
  put brightness, FORCED_BLANK
  put dark_until, LOAD_FIELDS

  point source, Font
  ldx #VRAM_FONT
  ldy #FONT_BYTES
  jsl UploadVram
  point source, SHEET_TILES
  ldx #VRAM_SPRITES
  ldy #SHEET_TILES_BYTES
  jsl UploadVram
  point source, SHEET_COLOURS
  lda #128
  jml UploadColours

; Copies A bytes from `source` to address Y of bank $7E.
CopyToRam:
  dec
  pha
  put block_move, $7E54         ; MVN to $7E
  lda source + 2
  and #$00FF
  ora #$6B00                    ; RTL
  sta block_move + 2
  ldx source
  pla
  phb
  jsl $7E0000 + block_move
  plb
  rtl

; Uploads Y bytes from `source` to address X of video RAM.
UploadVram:
  stx VMADD
  a8
  put VMAIN, STEP_ACROSS
  a16
  lda #<VMDATA << 8 | DMA_WORD
  bra RunDma

; Uploads 128 colours from `source`, starting at colour A.
UploadColours:
  a8
  sta CGADD
  a16
  ldy #256
  lda #<CGDATA << 8 | DMA_BYTE

; Sends Y bytes from `source` the way A says.
RunDma:
  sta DMAP
  sty DAS
  copy A1T, source
  a8
  copy A1B, source + 2
  put MDMAEN, 1
  a16
  rtl

; Uploads the Graphics record at X in the bank of Places.
UploadGraphics:
  phx
  copy_pointer source, f:PLACES_BANK + Graphics::tiles,x
  lda f:PLACES_BANK + Graphics::tile_bytes,x
  tay
  ldx #VRAM_TILES
  jsl UploadVram
  plx
  copy_pointer source, f:PLACES_BANK + Graphics::colours,x
  lda #0
  jml UploadColours

; Uploads the Picture record at X in the bank of Places, its screen to address Y.
UploadPicture:
  phy
  phx
  jsl UploadGraphics
  plx
  copy_pointer source, f:PLACES_BANK + Picture::screen,x
  plx
  ldy #$800
  jml UploadVram

; Takes up the Arrangement at X, while the screen is dark.
Arrange:
  a8
  copy BGMODE, {a:Arrangement::bg_mode,x}
  copy BG1SC, {a:Arrangement::bg1_map,x}
  copy BG2SC, {a:Arrangement::bg2_map,x}
  copy main_layers, {a:Arrangement::main,x}
  copy TS, {a:Arrangement::sub_screen,x}
  copy CGWSEL, {a:Arrangement::math_with,x}
  copy CGADSUB, {a:Arrangement::math_on,x}
  put COLDATA, $E0
  a16
  stz hidden_layers
  rtl

; Sets up an HDMA channel to run a table at a constant address.
.macro hdma channel, register, form, table
  put DMAP + 16 * channel, <register << 8 | form
  point A1T + 16 * channel, table
.endmacro

; Fades to forced blank, through a mosaic if A is not 0.
FadeOut:
  tay
@darker:
  dec brightness
  tya
  beq @show
  lda brightness
  eor #15
  times 4, asl
  ora #ON_BG1 | ON_BG2
  sta mosaic
@show:
  jsl WaitFrame
  lda brightness
  bne @darker
  put brightness, FORCED_BLANK
  stz mosaic
  stz hdma_channels
  jsl WaitFrame
  lda field_count
  add #LOAD_FIELDS
  sta dark_until
  rtl

; Ends the dark. It lasts a fixed time so that input scripts do not depend on how fast a scene loads.
FadeIn:
  jsl WaitFrame
  lda field_count
  cmp dark_until
  bmi FadeIn
  stz brightness
@brighter:
  inc brightness
  jsl WaitFrame
  lda brightness
  cmp #15
  bne @brighter
  stz frame_count
  rtl

; Queues A bytes at Y for address X of video RAM; `scratch` holds the step.
QueueTransfer:
  phx
  ldx transfers_end
  sta transfers + Transfer::length,x
  pla
  sta transfers + Transfer::vram,x
  tya
  sta transfers + Transfer::from,x
  lda a:scratch
  sta transfers + Transfer::step,x
  txa
  add #.sizeof(Transfer)
  sta transfers_end
  rtl

; Empties the queue, in vertical or forced blank. Needs no direct page.
SendTransfers:
  put DMAP, <VMDATA << 8 | DMA_WORD
  ldx #0
  bra @test
@send:
  copy VMADD, {transfers + Transfer::vram,x}
  copy A1T, {transfers + Transfer::from,x}
  copy DAS, {transfers + Transfer::length,x}
  a8
  stz A1B
  copy VMAIN, {transfers + Transfer::step,x}
  put MDMAEN, 1
  a16
  txa
  add #.sizeof(Transfer)
  tax
@test:
  cpx transfers_end
  bcc @send
  stz transfers_end
  rtl

; Writes a word to a register that takes it a byte at a time. A is 8 bits wide.
.macro write_twice register, word
  copy register, word
  copy register, word + 1
.endmacro

; Sends memory at a constant address on DMA channel 0, without touching `source`.
.macro send register, form, address, length
  put DMAP, <register << 8 | form
  point A1T, address
  put DAS, length
  a8
  put MDMAEN, 1
  a16
.endmacro

; The NMI's work.
PresentFrame:
  stz OAMADD
  send OAMDATA, DMA_BYTE, oam, 544
  jsl SendTransfers
  lda text_changed
  beq @registers
  stz text_changed
  put VMADD, VRAM_TEXT
  a8
  put VMAIN, STEP_ACROSS
  a16
  send VMDATA, DMA_WORD, text_cells, TEXT_BYTES
@registers:
  lda flying
  beq @flat
  jsl PresentFlight
@flat:
  a8
  write_twice BG1HOFS, scroll
  write_twice BG1VOFS, scroll + 2
  write_twice BG2HOFS, scroll + 4
  write_twice BG2VOFS, scroll + 6
  lda hidden_layers
  eor #$FF
  and main_layers
  sta TM
  copy MOSAIC, mosaic
  copy INIDISP, brightness
  copy HDMAEN, hdma_channels
  copy NMITIMEN, interrupts
  a16
  rtl
