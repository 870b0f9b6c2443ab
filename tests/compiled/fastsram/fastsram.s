; A cartridge on a LoROM board with fast ROM and battery-backed save RAM, written as such games
; were: the reset vector leads to bank $00, where the boot runs at slow speed, quiets the CPU's
; registers (which puts ROM back to slow on a soft reset), and restores the save before it sets
; MEMSEL to fast and jumps into bank $80, where the rest of the code runs. The NMI vector jumps
; there too; the timer's IRQ, which scrolls the map under the status bar, stays in bank $00. The
; code is linked at its fast addresses, and a few routines are still called through their bank $00
; addresses, as code written before the switch to fast ROM calls them: the pad reader from the NMI
; handler, the count of the map's squares explored every frame, and the hero's move, through a long
; pointer that the main loop sets to bank $00 on odd frames and to bank $80 on even ones, so that
; the same bytes run at both speeds. The save routines lie in bank $81, which the boot calls through
; bank $01.
;
; The save is the game's state in battery RAM from $70:0000, with a checksum and its complement
; after it: where the hero stands, the score, the items, the frames played, and a map of the squares
; visited. The boot checks the checksum through a long pointer to the block and restores the block
; into work RAM when it holds, or clears the block and writes it afresh when it does not, as on the
; first boot. The main loop saves every eighth frame, copying the block by a block move and writing
; the checksum by long addresses in bank $F0, and Start pressed with Select held saves and resets
; the game by a jump to the reset code, through which the save carries the game over.
.p816
.smart
.include "native.inc"

; The bit of an address that sets the fast banks apart from the slow ones, $80 below.
FastBit = $800000

; Work RAM, from $0000, which the boot clears.
Frame     = $00                 ; word: frames counted by the NMI handler since boot
Handled   = $02                 ; word: the last frame that the main loop handled
Pad       = $04                 ; word: the first pad, as auto-read
Held      = $06                 ; word: the pad of the frame before
Pressed   = $08                 ; word: buttons pressed since the main loop looked
SavePtr   = $0A                 ; long: the save block in battery RAM
Loaded    = $0E                 ; word: 1 when the boot restored the save, 2 when it cleared it
Saves     = $10                 ; word: saves written since boot
SavedAt   = $12                 ; word: the frames played at the last save
SlowMoves = $14                 ; word: moves run through bank $00
Square    = $16                 ; word: the hero's square on the map
Explored  = $18                 ; word: the squares of the map that the hero has been on
Irqs      = $1A                 ; word: the timer's IRQs taken
MovePtr   = $1C                 ; long: the hero's move, in one bank or the other
WorkEnd   = $20

; The game's state, which the save keeps.
Game      = $0100
HeroX     = Game + 0            ; word
HeroY     = Game + 2            ; word
Score     = Game + 4            ; word: what the items picked up are worth
Played    = Game + 6            ; word: frames played, across resets
Boots     = Game + 8            ; word: boots that restored the save
Items     = Game + 10           ; 8 words: items picked up, by the column where they lay
Visited   = Game + $20          ; 32 by 30 bytes: the squares of the map that the hero has been on
GameEnd   = Visited + 32 * MapRows

; Battery RAM, which bank $F0 mirrors at the speed of the fast banks.
SaveBlock = $700000             ; the game's state
SaveSum   = SaveBlock + GameEnd - Game ; word: the seed plus the block's words
SaveCheck = SaveSum + 2         ; word: the checksum's complement
SumSeed   = $5A5A               ; so that an erased block fails

StatusLine = 24                 ; the line where the status bar ends
MapRows   = 30

; The pad's bits, as the auto-read puts them.
PadStart  = $1000
PadSelect = $2000
PadA      = $0080

; --- Bank $80 from $8000, which bank $00 mirrors -------------------------------------------------
.segment "CODE"
; Run from bank $00, as the reset vector leaves the CPU.
ResetVector:
Reset:
  sei
  clc
  xce
  rep #$38
  ldx #$1FFF
  txs
  lda #$0000
  tcd
  sep #$20
  pha
  plb
  ; NMI, the timers, DMA, HDMA and fast ROM off.
  ldx #$420D - $4200
@quiet:
  stz $4200,x
  dex
  bpl @quiet
  lda #$FF
  sta $4201                     ; WRIO
  lda #$8F
  sta $2100                     ; forced blank
  ClearWords $00, WorkEnd
  StoreLongPointer SavePtr, SaveBlock
  jsl LoadGame ^ FastBit
  sep #$20
  lda #$01
  sta $420D                     ; fast ROM
  jml Fast

Fast:
  phk
  plb
  lda #$0F
  sta $2100
  rep #$20
  lda #StatusLine
  sta $4209                     ; VTIME
  sep #$20
  lda #$A1
  sta $4200                     ; NMI, the timer's IRQ on a line, and the pads' auto-read
  cli
  rep #$30

MainLoop:
  lda Frame
  cmp Handled
  beq MainLoop
  sta Handled
  ; The hero moves through bank $00 on odd frames, through bank $80 on even ones.
  lsr
  lda #^MoveHero
  bcc @fast
  inc SlowMoves
  lda #^(MoveHero ^ FastBit)
@fast:
  sta MovePtr + 2
  lda #.loword(MoveHero)
  sta MovePtr
  jsl CallMove
  jsl CountExplored ^ FastBit
  inc Played
  lda Pressed
  stz Pressed
  and #PadStart
  beq @play
  lda Pad
  and #PadSelect
  beq @play
  jsl SaveGame
  sep #$20
  stz $4200
  jml Reset ^ FastBit
.a16
@play:
  lda Played
  and #$0007
  bne MainLoop
  jsl SaveGame
  bra MainLoop

; Moves the hero by the pad, by a table of steps in its own bank, which it reads with the data bank
; at its own; counts the visit on the square where the hero stands; and picks up with A what lies in
; the hero's column, by the values of a table in the third bank.
.a16
.i16
MoveHero:
  phb
  phk
  plb
  lda Pad
  xba
  and #$000F
  asl
  tax
  lda .loword(StepX),x
  clc
  adc HeroX
  sta HeroX
  lda .loword(StepY),x
  clc
  adc HeroY
  sta HeroY
  plb
  lda HeroY
  and #$001F
  cmp #MapRows
  bcc @onMap
  lda #MapRows - 1
@onMap:
  asl
  asl
  asl
  asl
  asl
  sta Square
  lda HeroX
  and #$001F
  ora Square
  tax
  sep #$20
  inc Visited,x
  rep #$20
  lda Pad
  and #PadA
  beq @done
  lda HeroX
  and #$000E
  tax
  lda f:ItemValues,x
  clc
  adc Score
  sta Score
  inc Items,x
@done:
  rtl

; Calls the move through its pointer.
CallMove:
  jml [MovePtr]

; The hero's steps, by the pad's bits for right, left, down and up.
StepX:
  .word 0, 1, $FFFF, 0, 0, 1, $FFFF, 0, 0, 1, $FFFF, 0, 0, 1, $FFFF, 0
StepY:
  .word 0, 0, 0, 0, 1, 1, 1, 1, $FFFF, $FFFF, $FFFF, $FFFF, 0, 0, 0, 0

; Counts the squares of the map that the hero has been on, for the status bar.
CountExplored:
  sep #$20
  ldx #GameEnd - Visited - 1
  ldy #$0000
@next:
  lda Visited,x
  beq @unseen
  iny
@unseen:
  dex
  bpl @next
  rep #$20
  sty Explored
  rtl

; With an 8-bit accumulator, once the auto-read is done: the pad, and what it newly presses added
; to Pressed. Leaves a 16-bit accumulator.
.a8
ReadJoypad:
  rep #$20
  lda Pad
  sta Held
  sep #$20
  ReadPadAfterAutoRead Pad
  lda Held
  eor #$FFFF
  and Pad
  ora Pressed
  sta Pressed
  rtl

; From bank $00, at slow speed.
NmiVector:
  jml Nmi

Nmi:
  EnterHandler
  rep #$20
  inc Frame
  sep #$20
  jsl ReadJoypad ^ FastBit
  LeaveHandler

Ignore:
  rti

; The timer's IRQ, on the line where the status bar ends: it stays in bank $00, at slow speed, and
; scrolls the map under the bar by the hero's place.
Irq:
  rep #$20
  pha
  sep #$20
  lda $4211                     ; TIMEUP: acknowledges the IRQ
  lda HeroX
  sta $210D                     ; BG1HOFS
  lda HeroX + 1
  sta $210D
  rep #$20
  inc Irqs
  pla
  rti

; --- Bank $81, which bank $01 mirrors ------------------------------------------------------------
.segment "SAVE"
; Copies the game's state into battery RAM by a block move, and its checksum and complement after
; it by long addresses in the mirror.
.a16
.i16
SaveGame:
  phb
  ldx #Game
  ldy #.loword(SaveBlock)
  lda #GameEnd - Game - 1
  mvn #$00, #^SaveBlock
  plb
  jsr Checksum
  sta f:SaveSum ^ FastBit
  eor #$FFFF
  sta f:SaveCheck ^ FastBit
  inc Saves
  lda Played
  sta SavedAt
  rtl

; At boot: restores the game's state from battery RAM when the checksum and its complement hold;
; else clears the state and saves it so.
LoadGame:
  jsr Checksum
  ldy #SaveSum - SaveBlock
  cmp [SavePtr],y
  bne @bad
  eor #$FFFF
  iny
  iny
  cmp [SavePtr],y
  bne @bad
  ldy #GameEnd - Game - 2
@restore:
  lda [SavePtr],y
  sta Game,y
  dey
  dey
  bpl @restore
  inc Boots
  lda #$0001
  sta Loaded
  rtl
@bad:
  ldx #GameEnd - Game - 2
@clear:
  stz Game,x
  dex
  dex
  bpl @clear
  lda #$0002
  sta Loaded
  jmp SaveGame

; The seed plus the words of the block that SavePtr names.
Checksum:
  lda #SumSeed
  ldy #GameEnd - Game - 2
@add:
  clc
  adc [SavePtr],y
  dey
  dey
  bpl @add
  rts

; --- Bank $82 ------------------------------------------------------------------------------------
.segment "TABLES"
ItemValues:
  .word 1, 3, 5, 10, 20, 50, 100, 250

; --- The header, as a LoROM board with fast ROM and battery RAM has it ---------------------------
; LoROM with fast ROM; ROM, RAM and a battery; 128 KB of ROM; 8 KB of RAM.
FastHeader "FAST ROM SAVE        ", $30, $02, $07, $03, Irq
