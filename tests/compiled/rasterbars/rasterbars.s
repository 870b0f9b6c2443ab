; A cartridge that draws raster bars as a demo does: the timer's IRQ comes twice on every line, at
; a dot near its start and one past its middle, and each time the handler moves HTIME to the other
; dot and sets the backdrop's colour there, while HDMA shades the colour down the picture. The
; main loop only sleeps by WAI. The NMI's handler keeps how many IRQs came in the field.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame     = $00                 ; word: NMIs taken
Irqs      = $02                 ; word: IRQs taken since the last NMI
InField   = $04                 ; word: IRQs taken in the field before the last NMI
Dot       = $06                 ; word: the dot of the next IRQ
WorkEnd   = $08

NearDot   = $40
MiddleDot = $E0

Header "RASTER BARS          ", Irq

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords $00, WorkEnd
  ldx #$3200                    ; HDMA channel 7: one byte a line to COLDATA
  stx $4370
  ldx #Gradient
  stx $4372
  stz $4374
  ldx #NearDot
  stx Dot
  stx $4207                     ; HTIME, and its high bit
  lda #$80
  sta $420C
  lda #$91                      ; NMI, the IRQ at HTIME on every line, and the pads' auto-read
  sta $4200
  cli

MainLoop:
  wai
  bra MainLoop

Irq:
  rep #$30
  pha
  sep #$20
  lda $4211                     ; TIMEUP: acknowledges the IRQ
  rep #$20
  lda Dot
  eor #NearDot ^ MiddleDot
  sta Dot
  sta $4207                     ; the other dot
  inc Irqs
  sep #$20
  sta $2132                     ; COLDATA: a bar of the dot's shade
  rep #$20
  pla
  rti

Nmi:
  rep #$30
  pha
  sep #$20
  lda $4210                     ; a byte: a word would read TIMEUP too
  rep #$20
  lda Irqs
  sta InField
  stz Irqs
  inc Frame
  pla
  rti

Ignore:
  rti

; Eight bands of 28 lines, each a shade darker.
Gradient:
  .byte $9C, $EF, $EF, $EF, $EF, $EF, $EF, $EF, $EF, $EF, $EF, $EF, $EF, $EF, $EF
  .byte $EF, $EF, $EF, $EF, $EF, $EF, $EF, $EF, $EF, $EF, $EF, $EF, $EF, $EF
  .byte $9C, $E7, $E7, $E7, $E7, $E7, $E7, $E7, $E7, $E7, $E7, $E7, $E7, $E7, $E7
  .byte $E7, $E7, $E7, $E7, $E7, $E7, $E7, $E7, $E7, $E7, $E7, $E7, $E7, $E7
  .byte $9C, $E3, $E3, $E3, $E3, $E3, $E3, $E3, $E3, $E3, $E3, $E3, $E3, $E3, $E3
  .byte $E3, $E3, $E3, $E3, $E3, $E3, $E3, $E3, $E3, $E3, $E3, $E3, $E3, $E3
  .byte $9C, $E1, $E1, $E1, $E1, $E1, $E1, $E1, $E1, $E1, $E1, $E1, $E1, $E1, $E1
  .byte $E1, $E1, $E1, $E1, $E1, $E1, $E1, $E1, $E1, $E1, $E1, $E1, $E1, $E1
  .byte $00
