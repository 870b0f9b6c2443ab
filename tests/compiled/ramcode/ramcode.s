; A cartridge that keeps code in work RAM, as many games on LoROM boards do. Its NMI and IRQ
; vectors lead to jumps in low work RAM, which the reset code writes as JML instructions, so that
; each scene can install handlers of its own; at the end of the title scene the game writes the
; jumps again, to the play scene's handlers. At boot a routine is copied from ROM to $7E:2000 by
; MVN, and the main loop calls it every frame by JSL, having patched the operand of its first
; instruction with the frame's points; the routine calls back into ROM by JSL to scale the award
; and to move each object, and ends by a JML into ROM, which returns for it by RTL. The play scene
; patches the routine's call to scale the award, to call a bonus of its own. The play scene's IRQ
; comes in vertical blank, at a line that moves, and so cuts into that routine on some frames.
; The main loop waits for the NMI handler's flag, reads the pad once HVBJOY says that the auto-read
; is done, and adds the award to a six-digit BCD score.
;
; The backdrop's colour is the score.
.p816
.smart
.include "native.inc"
.import __RAMCODE_LOAD__, __RAMCODE_RUN__, __RAMCODE_SIZE__

; Work RAM, from $0000.
Frame     = $00                 ; word: frames counted by either NMI handler
FrameDone = $02                 ; word: set by the NMI handler, cleared by the main loop
Pad       = $04                 ; word: the first pad, as auto-read
Score     = $06                 ; three bytes: six BCD digits, lowest first
Award     = $0A                 ; word: this frame's points after the pad's bonus, in BCD
Scene     = $0C                 ; word: 0 on the title, 1 in play
PlayNmis  = $0E                 ; word: NMIs that the play scene's handler took
TitleIrqs = $10                 ; word: IRQs that the title scene's handler took
PlayIrqs  = $12                 ; word: IRQs that the play scene's handler took
Moves     = $14                 ; word: objects moved
IrqsInRam = $16                 ; word: IRQs that came while the routine in work RAM ran
Recent    = $20                 ; 8 words: the points of the last eight frames
Objects   = $0100               ; 8 objects of two words: x and its speed
ObjectsEnd = $0120

NmiJump   = $1F00               ; JML to the NMI handler of the scene
IrqJump   = $1F04               ; JML to its IRQ handler

TitleFrames = 40                ; how long the title scene lasts
TitleIrqLine = 112              ; the title's IRQ, halfway down the picture
PlayIrqLine = 226               ; in vertical blank, a line later each frame over sixteen

Nmi = NmiJump
Header "RAM ROUTINES         ", IrqJump

.segment "CODE"
Reset:
  sei
  stz $4200                     ; still in emulation mode: interrupts and DMA off, forced blank
  stz $420B
  stz $420C
  lda #$8F
  sta $2100
  EnterNativeModeAndSetDisplay $0F
  rep #$30
  ldx #ObjectsEnd - 2
@clear:
  stz $00,x
  dex
  dex
  bpl @clear
  ldx #ObjectsEnd - Objects - 4
@seed:
  txa
  asl
  sta Objects,x
  lsr
  lsr
  inc
  sta Objects + 2,x
  dex
  dex
  dex
  dex
  bpl @seed

  ; The title scene's handlers.
  sep #$20
  lda #$5C                      ; JML long
  sta NmiJump
  sta IrqJump
  rep #$20
  lda #.loword(TitleNmi)
  sta NmiJump + 1
  lda #.loword(TitleIrq)
  sta IrqJump + 1
  sep #$20
  lda #^TitleNmi
  sta NmiJump + 3
  lda #^TitleIrq
  sta IrqJump + 3

  ; The routines that run from work RAM.
  rep #$30
  phb
  ldx #.loword(__RAMCODE_LOAD__)
  ldy #.loword(__RAMCODE_RUN__)
  lda #__RAMCODE_SIZE__ - 1
  mvn #^__RAMCODE_LOAD__, #^__RAMCODE_RUN__
  plb

  sep #$20
  lda #TitleIrqLine
  sta $4209                     ; VTIME
  stz $420A
  lda #$A1
  sta $4200                     ; NMI, the IRQ at VTIME, and the pads' auto-read
  cli
  rep #$20

MainLoop:
  AwaitFrame FrameDone
  sep #$20
  ReadPadAfterAutoRead Pad

  ; This frame's points go into the routine in work RAM, as the operand of its first load.
  lda Frame
  and #$0007
  asl
  tax
  lda f:PointsTable,x
  sta f:Points + 1
  jsl UpdateWorld               ; with the frame's slot in X

  ; The score, six BCD digits, byte by byte.
  sed
  sep #$20
  clc
  lda Score
  adc Award
  sta Score
  lda Score + 1
  adc Award + 1
  sta Score + 1
  lda Score + 2
  adc #$00
  sta Score + 2
  cld
  rep #$20

  lda Scene
  bne @shown
  lda Frame
  cmp #TitleFrames
  bcc @shown
  jsr StartPlay
@shown:
  ShowAsBackdrop Score
  jmp MainLoop

; Called back from work RAM on the title, where a held A doubles the frame's points.
ScaleAward:
  lda Pad
  and #$0080
  beq @plain
  sed
  lda Award
  clc
  adc Award
  sta Award
  cld
@plain:
  rtl

; Called back from work RAM for the object at X: moves it by its speed, wrapping at 256, and
; adds a point for each wrap.
MoveObject:
  lda Objects,x
  clc
  adc Objects + 2,x
  cmp #$0100
  bcc @kept
  and #$00FF
  sed
  pha
  lda Award
  adc #$0000                    ; the carry is set: one point
  sta Award
  pla
  cld
@kept:
  sta Objects,x
  inc Moves
  rtl

; The title is over: the play scene's handlers go in where the title's were, and the routine in work
; RAM calls the play scene's bonus.
StartPlay:
  lda #$0001
  sta Scene
  lda #.loword(PlayNmi)
  sta NmiJump + 1
  lda #.loword(PlayIrq)
  sta IrqJump + 1
  lda #.loword(AddBonus)
  sta f:Scale + 1
  rts

; Called back from work RAM in play, in place of ScaleAward: a held A is worth 50 points more.
AddBonus:
  lda #$0080                    ; A
  bit Pad
  beq @none
  sed
  clc
  lda #$0050
  adc Award
  sta Award
  cld
@none:
  rtl

TitleNmi:
  rep #$30
  pha
  lda f:$004210                 ; acknowledges the NMI
  inc Frame
  lda #$0001
  sta FrameDone
  pla
  rti

PlayNmi:
  rep #$30
  pha
  lda f:$004210
  inc Frame
  inc PlayNmis
  lda #$0001
  sta FrameDone
  lda Frame
  and #$000F
  clc
  adc #PlayIrqLine
  sta f:$004209                 ; VTIME, for this frame's IRQ
  pla
  rti

TitleIrq:
  rep #$30
  pha
  lda f:$004211                 ; acknowledges the IRQ
  inc TitleIrqs
  pla
  rti

PlayIrq:
  rep #$30
  pha
  lda f:$004211
  inc PlayIrqs
  lda 6,s                       ; the bank that it came in
  and #$00FF
  cmp #^UpdateWorld
  bne @rom
  inc IrqsInRam
@rom:
  pla
  rti

Ignore:
  rti

; Points by the frame, in BCD.
PointsTable:
  .word $0010, $0025, $0005, $0050, $0015, $0030, $0000, $0075

; Where the routine in work RAM ends: the award is at least a point once the title is over.
WorldDone:
  lda Award
  bne @kept
  lda Scene
  sta Award
@kept:
  plp
  rtl

; --- Copied to $7E:2000 at boot, run from there ----------------------------------------------------
.segment "RAMCODE"
; With 16-bit registers, the data bank at 0 and the frame's slot in X: leaves the frame's award in
; Award.
UpdateWorld:
  php
  rep #$30
Points:
  lda #$0000                    ; the frame's points, written here by the main loop
  sta Award
  sta Recent,x
Scale:
  jsl ScaleAward
  ldx #$0000
@next:
  jsl MoveObject
  inx
  inx
  inx
  inx
  cpx #ObjectsEnd - Objects
  bne @next
  jml WorldDone                 ; which returns for it
