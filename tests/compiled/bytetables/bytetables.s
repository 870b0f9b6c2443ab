; An action game on a LoROM board with fast ROM, written by hand by a team used to 8-bit machines:
; the accumulator is 8 bits wide nearly everywhere, and so every table of handlers is read a byte
; at a time into a vector in work RAM, the low byte, the high byte and for a long address its bank,
; by an index that steps over whole entries. The game's states are a table of near words, the
; enemies' behaviours a table of long addresses into the two banks of actors and effects, and the
; pause's blink a table of two near words. The waves of play come from a table of two long
; addresses that the one routine written with a 16-bit accumulator reads as a word and its bank.
; The handlers lie after the tables and strings that come before them, or in banks that only the
; tables lead to.
;
; The NMI goes through a vector in work RAM and sets a flag that the main loop waits for; the main
; loop then waits for the pads' auto-read. Start plays from the title, and pauses and resumes play.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame       = $00               ; word: frames counted by the NMI handler
NmiFlag     = $02               ; byte: set by the NMI handler, cleared by the main loop
Pad         = $04               ; word: the first pad, as auto-read
Pressed     = $06               ; word: the buttons that went down this frame
NmiVec      = $08               ; word: the NMI's handler
StateVec    = $0A               ; word: the state's handler
EnemyVec    = $0C               ; long: the behaviour of the enemy in hand
WaveVec     = $10               ; long: the wave's handler
BlinkVec    = $14               ; word: the pause's blink
State       = $16               ; byte: 0 the title, 1 play, 2 the pause, 3 game over
Timer       = $17               ; byte: frames played, or frames of the game over
Slot        = $18               ; byte: the enemy in hand
Temp        = $19
StateRuns   = $20               ; 4 bytes: frames in each state
Kinds       = $24               ; 5 bytes: behaviours run for each kind of enemy
Waves       = $29               ; 2 bytes: each wave sent
Shown       = $2B               ; byte: paused frames with the sign shown
Hidden      = $2C               ; byte: paused frames with the sign hidden
Loops       = $2D               ; byte: frames that the main loop handled
Games       = $2E               ; byte: games begun
Moves       = $2F               ; byte: frames in which the enemies moved
WaveRuns    = $30               ; byte: waves called for
Score       = $32               ; word
EnemyKind   = $0100             ; EnemyCount bytes each
EnemyX      = $0108
EnemyY      = $0110
EnemyCount  = 6

PlayFrames  = 40
OverFrames  = 16
StartButton = $10               ; in the high byte of the auto-read word

; --- Bank $80, which bank $00 reaches too --------------------------------------------------------
.segment "CODE"
FastVectors

Nmi:
  jmp (NmiVec)

Reset:
  EnterNativeModeFast
  ClearWords $00, $0200
  sep #$30
  lda #<NmiMain
  sta NmiVec
  lda #>NmiMain
  sta NmiVec + 1
  ldx #EnemyCount - 1
@spawn:
  txa
  asl
  asl
  asl
  sta EnemyY,x
  asl
  sta EnemyX,x
  lda SpawnKinds,x
  sta EnemyKind,x
  dex
  bpl @spawn
  lda #$81                      ; NMI and the pads' auto-read
  sta $4200

MainLoop:
  sep #$30
@wait:
  lda NmiFlag
  beq @wait
  stz NmiFlag
  jsr ReadPad
  inc Loops
  jsr RunState
  bra MainLoop

NmiMain:
  EnterHandler
  rep #$20
  inc Frame
  sep #$20
  lda #$01
  sta NmiFlag
  LeaveHandler

; The rest of the game runs with 8-bit registers.
.a8
.i8

; Once the auto-read is done: the first pad, and which of its buttons went down since the last.
ReadPad:
  ReadPadAndPresses Pad, Pressed
  rts

RunState:
  lda State
  asl
  tax
  lda StateTable,x
  sta StateVec
  lda StateTable + 1,x
  sta StateVec + 1
  jmp (StateVec)

; Called long with the slot of the enemy in X: its kind's behaviour, which returns long.
Behave:
  lda EnemyKind,x
  sta Temp
  asl
  clc
  adc Temp
  tax
  lda Behaviours,x
  sta EnemyVec
  lda Behaviours + 1,x
  sta EnemyVec + 1
  lda Behaviours + 2,x
  sta EnemyVec + 2
  jml [EnemyVec]

; Called long with the wave in A: its handler, which returns long.
SendWave:
  sta Temp
  asl
  clc
  adc Temp
  tax
  rep #$20
  lda WaveTable,x
  sta WaveVec
  sep #$20
  lda WaveTable + 2,x
  sta WaveVec + 2
  jml [WaveVec]

SpawnKinds:
  .byte 0, 1, 2, 3, 4, 0

StateTable:
  .addr TitleState, PlayState, PauseState, OverState

Behaviours:
  .faraddr Walker, Hopper, Flyer, Sleeper, Boss

WaveTable:
  .faraddr WaveLeft, WaveRight

TitleText:
  .byte "PRESS THE START BUTTON", 0

TitleState:
  inc StateRuns + 0
  lda Pressed + 1
  and #StartButton
  beq @stay
  inc Games
  stz Timer
  lda #1
  sta State
@stay:
  rts

BlinkTable:
  .addr ShowSign, HideSign

; Each frame the enemies move, and every eighth frame a wave comes, the left and the right by
; turns, until the play is over.
PlayState:
  inc StateRuns + 1
  lda Pressed + 1
  and #StartButton
  beq @play
  lda #2
  sta State
  rts
@play:
  inc Moves
  ldx #EnemyCount - 1
@move:
  stx Slot
  jsl Behave
  ldx Slot
  dex
  bpl @move
  lda Timer
  and #7
  bne @timer
  inc WaveRuns
  lda Timer
  lsr
  lsr
  lsr
  and #1
  jsl SendWave
@timer:
  inc Timer
  lda Timer
  cmp #PlayFrames
  bcc @done
  stz Timer
  lda #3
  sta State
@done:
  rts

PauseText:
  .byte "PAUSE", 0

; The sign blinks every four frames.
PauseState:
  inc StateRuns + 2
  lda Pressed + 1
  and #StartButton
  beq @blink
  lda #1
  sta State
  rts
@blink:
  lda Frame
  lsr
  and #2
  tax
  lda BlinkTable,x
  sta BlinkVec
  lda BlinkTable + 1,x
  sta BlinkVec + 1
  jmp (BlinkVec)

OverText:
  .byte "GAME OVER", 0

OverState:
  inc StateRuns + 3
  inc Timer
  lda Timer
  cmp #OverFrames
  bcc @stay
  stz State
@stay:
  rts

SignColours:
  .word $7FFF, $0000

ShowSign:
  inc Shown
  rts

SignTiles:
  .byte $20, $21, $22, $23, $24

HideSign:
  inc Hidden
  rts

; --- Bank $81: the actors, and the right-hand wave -------------------------------------------
.segment "ACTORS"
.a8
.i8
WalkFrames:
  .byte 0, 1, 2, 1

Walker:
  inc Kinds + 0
  ldx Slot
  inc EnemyX,x
  rtl

FlyFrames:
  .byte 4, 5, 6, 7

Flyer:
  inc Kinds + 2
  ldx Slot
  dec EnemyX,x
  inc EnemyY,x
  rtl

BossName:
  .byte "WARDEN", 0

Boss:
  inc Kinds + 4
  rep #$20
  lda Score
  clc
  adc #3
  sta Score
  sep #$20
  rtl

RightSpawns:
  .byte $F0, $E0, $D0

WaveRight:
  inc Waves + 1
  rep #$20
  lda Score
  clc
  adc #100
  sta Score
  sep #$20
  rtl

; --- Bank $82: the other actors, and the left-hand wave --------------------------------------
.segment "EFFECTS"
.a8
.i8
HopHeights:
  .byte 2, 4, 6, 4, 2

Hopper:
  inc Kinds + 1
  ldx Slot
  lda EnemyY,x
  clc
  adc #2
  sta EnemyY,x
  rtl

SleepText:
  .byte "ZZZ", 0

Sleeper:
  inc Kinds + 3
  rtl

LeftSpawns:
  .byte $10, $20, $30

WaveLeft:
  inc Waves + 0
  rep #$20
  lda Score
  clc
  adc #10
  sta Score
  sep #$20
  rtl

FastHeader "BYTE TABLES          ", $30, $00, $08, $00
