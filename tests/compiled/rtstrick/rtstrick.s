; A cartridge written as a team that came from 8-bit machines writes an action game in assembly:
; it starts in emulation mode, with the stack in page 1 and 8-bit registers, and clears memory and
; sets up the picture there before it switches to native mode. Its state machine and its enemies'
; behaviours are picked by pushing an address less one from a table in ROM and returning to it:
; the states from a table of words in 16-bit registers, the behaviours from two tables of bytes,
; the high halves and the low ones, in 8-bit registers. The stage's events lie in a bank of their
; own and are reached the same way by RTL, through a table of long addresses in bank $00; and that
; bank's effects are picked by a bank byte pushed by PHK before the word. Each table is followed by
; its first handler, or its handlers begin a bank, and no instruction names any of them.
;
; The score, the time left, the boss's strength and the combo count are kept in decimal and worked
; out under SED by ADC and SBC, in 8-bit and 16-bit registers; the NMI handler saves the flags by
; PHP, counts the seconds played in decimal too, and puts the flags back by PLP before its RTI.
;
; The backdrop's colour is the score's low four digits.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frames    = $00                 ; byte: counted by the NMI handler
Pad       = $02                 ; word: the first pad, as auto-read
Pressed   = $04                 ; word: buttons that went down this frame
State     = $06                 ; word: 0 title, 1 playing, 2 game over
Score     = $08                 ; word: the low four digits, in decimal
ScoreHigh = $0A                 ; word: the high four digits
Best      = $0C                 ; long: the best score, low word first
Time      = $10                 ; byte: seconds left, in decimal
Combo     = $12                 ; byte: in decimal, up to 99
Boss      = $14                 ; word: the boss's strength, in decimal
Played    = $16                 ; word: seconds played, in decimal, counted by the NMI handler
PlayTick  = $18                 ; byte: frames to the next second played
Waited    = $19                 ; byte: frames spent in the current state
Event     = $1A                 ; word: the stage's next event
Effect    = $1C                 ; word: the next effect
Slot      = $1E                 ; byte: the enemy being run
BootStack = $1F                 ; byte: the stack pointer as the boot's subroutine saw it
Visits    = $20                 ; words: how often each handler ran, in the order of Visit
Games     = $40                 ; word: games started
Types     = $0200               ; 8 bytes: each enemy's behaviour
Places    = $0208               ; 8 bytes: each enemy's place
Timers    = $0210               ; 8 bytes: each enemy's frames to wait
Enemies   = 8

; Counts a handler's runs in a word, whatever the widths.
.macro Visit n
.local counted
  inc Visits + 2 * n
  bne counted
  inc Visits + 2 * n + 1
counted:
.endmacro

Header "RETURN TO THE TABLE  "

.segment "CODE"
; In emulation mode, as the console starts: the stack in page 1 and 8-bit registers.
Reset:
  sei
  cld
  ldx #$FF
  txs
  lda #$8F
  sta $2100                     ; forced blank
  stz $4200
  ldx #$00
  txa
@clear:
  sta $00,x
  sta Types,x
  inx
  bne @clear
  jsr SetUpPicture
  ; Native mode from here on.
  clc
  xce
  rep #$10
  ldx #$1FFF
  txs
  sep #$20
  lda #$0F
  sta $2100
  lda #1
  sta PlayTick
  lda #$81
  sta $4200                     ; NMI and the pads' auto-read

MainLoop:
  sep #$20
  lda Frames
@wait:
  wai                           ; until the NMI has counted the frame
  cmp Frames
  beq @wait
  rep #$30
  lda Pad
  eor Pressed
  and Pad
  sta Pressed
  jsr RunState
  rep #$30
  lda Pad
  sta Pressed                   ; what was down, to tell the next frame's presses
  ShowAsBackdrop Score
  bra MainLoop

; In emulation mode: the backdrop black and the stack pointer noted, as the stack in page 1 holds
; the return address.
.a8
.i8
SetUpPicture:
  tsx
  stx BootStack
  lda #$00
  sta $2121
  sta $2122
  sta $2122
  rts

; With 16-bit registers: runs the state's handler, which returns to our caller.
.a16
.i16
RunState:
  lda State
  asl
  tax
  lda States,x
  pha
  rts

States:
  .word Title - 1, Playing - 1, GameOver - 1

; Waits for Start, then sets up a game.
Title:
  Visit 0
  lda Pressed
  and #$1000                    ; Start
  beq @wait
  stz Score
  stz ScoreHigh
  stz Event
  stz Effect
  lda #$0250
  sta Boss
  inc Games
  sep #$20
  lda #$30
  sta Time
  stz Combo
  ldx #Enemies - 1
@spawn:
  txa
  and #$03
  sta Types,x
  txa
  asl
  asl
  asl
  sta Places,x
  lda #$03
  sta Timers,x
  dex
  bpl @spawn
  rep #$20
  lda #1
  sta State
@wait:
  rts

; A frame of play: the enemies, the stage's event, the effect, and the clock.
Playing:
  Visit 1
  jsr RunEnemies
  jsl RunEvent
  jsl RunEffect
  jsr CountDown
  rts

; Shows the score a while, keeps the best one, and goes back to the title.
GameOver:
  Visit 2
  sep #$20
  inc Waited
  lda Waited
  cmp #10
  rep #$20
  bcc @stay
  lda ScoreHigh
  cmp Best + 2
  bcc @keep
  bne @better
  lda Score
  cmp Best
  bcc @keep
@better:
  lda Score
  sta Best
  lda ScoreHigh
  sta Best + 2
@keep:
  stz State
@stay:
  rts

; Takes a second off the clock each frame: in decimal, by an 8-bit SBC.
CountDown:
  sep #$20
  sed
  lda Time
  sec
  sbc #$01
  sta Time
  cld
  bne @done
  rep #$20
  lda #2
  sta State
  sep #$20
  stz Waited
@done:
  rep #$20
  rts

; With a 16-bit accumulator: adds the points in it, in decimal, to the score, and carries into the
; score's high digits. Both banks call it.
AddScore:
  php
  sed
  clc
  adc Score
  sta Score
  lda ScoreHigh
  adc #$0000
  sta ScoreHigh
  plp
  rtl

; With 8-bit registers, each enemy's behaviour in turn, from the last.
RunEnemies:
  sep #$30
  ldx #Enemies - 1
@next:
  stx Slot
  jsr RunEnemy
  ldx Slot
  dex
  bpl @next
  rep #$30
  rts

.a8
.i8
RunEnemy:
  ldy Types,x
  lda BehavioursHigh,y
  pha
  lda BehavioursLow,y
  pha
  rts

BehavioursLow:
  .lobytes Lurk - 1, Walk - 1, Hop - 1, Charge - 1, Burst - 1
BehavioursHigh:
  .hibytes Lurk - 1, Walk - 1, Hop - 1, Charge - 1, Burst - 1

; Waits its frames, then walks.
Lurk:
  Visit 3
  dec Timers,x
  bne @stay
  lda #1
  sta Types,x
@stay:
  rts

; Walks right while Right is held, left otherwise; at an edge it hops.
Walk:
  Visit 4
  lda Pad + 1
  and #$01                      ; Right
  beq @left
  inc Places,x
  inc Places,x
  bra @moved
@left:
  dec Places,x
@moved:
  lda Places,x
  cmp #$40
  bcc @stay
  lda #2
  sta Types,x
  rep #$20
  lda #$0075
  jsl AddScore
  sep #$20
@stay:
  rts

; Each hop counts one more to the combo, in decimal; with A held, it charges.
Hop:
  Visit 5
  sed
  lda Combo
  clc
  adc #$01
  bcc @count
  lda #$99                      ; no more than 99
@count:
  sta Combo
  cld
  lda Pad
  and #$80                      ; A
  beq @stay
  lda #3
  sta Types,x
@stay:
  rts

; Takes a blow off the boss's strength, in decimal, by a 16-bit SBC; once it is spent, bursts.
Charge:
  Visit 6
  rep #$20
  sed
  lda Boss
  sec
  sbc #$0015
  sta Boss
  cld
  sep #$20
  bcs @stay
  lda #4
  sta Types,x
@stay:
  rts

; The boss is beaten: points, and the boss and this enemy start again.
Burst:
  Visit 7
  rep #$20
  lda #$0995
  jsl AddScore
  lda #$0250
  sta Boss
  sep #$20
  stz Types,x
  lda #$05
  sta Timers,x
  rts

; With 16-bit registers: the stage's next event, in the bank of its own, which returns by RTL to
; our caller.
.a16
.i16
RunEvent:
  lda Event
  asl
  adc Event
  tax
  sep #$20
  lda StageEvents + 2,x
  pha
  rep #$20
  lda StageEvents,x
  pha
  rtl

StageEvents:
  .faraddr Wave - 1, Bonus - 1, Calm - 1, Rally - 1

; Ignores any interrupt but the NMI.
Ignore:
  rti

; Saves the flags and the registers, reads the pad, counts the frame and, in decimal, the seconds
; played, and puts everything back.
Nmi:
  php
  rep #$30
  pha
  phx
  phy
  sep #$20
  lda $4210                     ; acknowledges the NMI
  ReadPadAfterAutoRead Pad
  sep #$20
  inc Frames
  dec PlayTick
  bne @same
  lda #30
  sta PlayTick
  rep #$20
  sed
  lda Played
  clc
  adc #$0001
  sta Played
@same:
  rep #$30
  ply
  plx
  pla
  plp
  rti

.segment "FAR"
; The stage's events, with 16-bit registers: each returns by RTL to whoever called RunEvent.
Wave:
  Visit 8
  lda #$0010
  jsl AddScore
  lda #1
  sta Event
  rtl

Bonus:
  Visit 9
  sep #$20
  sed
  lda Time
  clc
  adc #$01
  bcc @kept
  lda #$99
@kept:
  sta Time
  cld
  rep #$20
  lda #2
  sta Event
  rtl

Calm:
  Visit 10
  lda #3
  sta Event
  rtl

Rally:
  Visit 11
  lda Played
  jsl AddScore
  stz Event
  rtl

; With 16-bit registers: the next effect, whose bank is ours.
RunEffect:
  phk
  lda Effect
  asl
  tax
  lda f:Effects,x
  pha
  rtl

Effects:
  .word .loword(Flash - 1), .loword(Shake - 1), .loword(Fade - 1)

Flash:
  Visit 12
  lda #1
  sta Effect
  rtl

Shake:
  Visit 13
  lda Combo
  and #$00FF
  beq @calm
  lda #2
  sta Effect
@calm:
  rtl

Fade:
  Visit 14
  stz Effect
  rtl
