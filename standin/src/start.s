; The header, the way in from reset, and the order of the scenes.

.segment "HEADER"
  .byte "VELLAGRIM STAND-IN   "
  .byte $30                     ; LoROM, fast
  .byte $02                     ; ROM, RAM and a battery
  .byte $0B                     ; up to 2 MiB of ROM
  .byte $03                     ; 8 KiB of RAM
  .byte $01                     ; North America
  .byte $00, $00                ; maker, version
  .word $FFFF, $0000            ; checksum: see tools/finish_image.py
  .addr 0, 0, Halt, Halt, Halt, Nmi, 0, Irq
  .addr 0, 0, Halt, 0, Halt, Halt, Reset, Halt

fixed_segment "RESET", $808000
Reset:
  sei
  clc
  xce
  jml Start

Halt:
  bra Halt

.segment "CODE"
Start:
  rep #$38
  ldx #STACK_TOP
  txs
  lda #0
  tcd
  phk
  plb
  a8
  stz NMITIMEN
  stz HDMAEN
  put INIDISP, FORCED_BLANK
  put MEMSEL, 1

  ; Clear all of work RAM. The stack goes with it, so this cannot be a subroutine.
  ldx #0
  stx WMADD
  stz WMADD + 2
  stx DAS
  ldx #<WMDATA << 8 | DMA_FIXED
  stx DMAP
  ldx #.loword(Zero)
  stx A1T
  put A1B, ^Zero
  put MDMAEN, 1
  sta MDMAEN
  a16

  jsl SetUpScreen
  jsl RunDrills
  jsl LoadSoundDriver
  jsl StartInterrupts
  jsl PlayTitle
  jsl LoadGame
@town:
  jsl ArriveInTown
  jsl PlayField
  jsl PlayFlight
  bra @town

Zero:
  .word 0
