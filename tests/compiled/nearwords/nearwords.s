; A cartridge laid out as a role-playing game written in assembly: its game states, its menu's
; actions, its battle commands and its spells are tables of near words among the game's data, a
; string, a palette or a table of bytes before many of the handlers they name. The main loop reads
; the state's entry by index into a vector in work RAM and goes there by JMP (vector); the boot
; copies the menu's list from ROM into work RAM, which the menu calls through by JSR (table,X); the
; battle bank's own dispatcher sets its data bank by PHK and PLB, reads the command's entry in its
; bank and calls it by JMP (vector) with 8-bit registers; and the spells, in a bank of their own,
; are reached through a long vector built from a near word and a bank byte from two tables.
;
; The states run with 16-bit registers, the menu's actions with an 8-bit accumulator, the battle
; commands with 8-bit registers. The NMI handler reads the pad, which moves the menu's cursor and
; picks the commands. Every handler sets its bit in Seen; the backdrop's colour is the score.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame      = $00                ; word: frames counted by the NMI handler
FrameDone  = $02                ; word: set by the NMI handler, cleared by the main loop
Pad        = $04                ; word: the first pad, as auto-read
Held       = $06                ; word: the pad as the main loop saw it last
Pressed    = $08                ; word: buttons pressed since the last frame
State      = $0A                ; word: the game's state, an index into StateTable
StateVec   = $0C                ; word: the state's handler, which the main loop goes to
Cursor     = $0E                ; word: the menu's cursor, 0 to 3
ActionVectors = $10             ; 4 words: the menu's actions, copied from ActionList at boot
StateTimer = $18                ; word: frames spent in the state
Steps      = $1A                ; word: steps walked on the field
EnemyHp    = $1C                ; word: the enemy's hit points
Wins       = $1E                ; word: battles won
Flees      = $20                ; word: battles fled
Command    = $22                ; word: the battle's command, an index into CommandTable
CmdVec     = $24                ; word: the command's handler, in the battle bank
SpellVec   = $26                ; long: the spell's handler
Casts      = $2A                ; word: spells cast, which picks the next
Mp         = $2C                ; word: magic points
Hp         = $2E                ; word: hit points
Defence    = $30                ; byte: set while guarding
Fled       = $31                ; byte: set by the flee command
Items      = $32                ; word: potions used
Picks      = $34                ; word: menu actions picked
Score      = $36                ; word: damage dealt, and what the status adds
Turns      = $38                ; word: battle turns
Damage     = $3A                ; word: the hit in hand
Seen       = $3C                ; word: a bit for each handler that ran
RamEnd     = $40

; States.
StTitle  = 0
StField  = 1
StMenu   = 2
StBattle = 3

; Buttons, in the auto-read word.
ButtonB      = $8000
ButtonY      = $4000
ButtonSelect = $2000
ButtonStart  = $1000
ButtonUp     = $0800
ButtonDown   = $0400
ButtonRight  = $0100
ButtonA      = $0080

FieldFrames = 24                ; on the field before an enemy comes
EnemyHpStart = 30

; Sets `bit` in Seen under the accumulator's width.
.macro Saw bit
.if .asize = 8
  .if bit < 8
    lda #1 << bit
    tsb Seen
  .else
    lda #1 << (bit - 8)
    tsb Seen + 1
  .endif
.else
  lda #1 << bit
  tsb Seen
.endif
.endmacro

FastHeader "NEAR WORDS QUEST     ", $20, $00, $07, $00

; --- Bank $00: the boot, the main loop, the states and the menu ----------------------------------
.segment "CODE"
FastVectors

Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords $00, RamEnd
  ; The menu's actions go to work RAM, where the menu calls through them.
  ldx #ActionListEnd - ActionList - 2
@copy:
  lda ActionList,x
  sta ActionVectors,x
  dex
  dex
  bpl @copy
  lda #50
  sta Hp
  lda #40
  sta Mp
  EnableNmi

MainLoop:
  AwaitFrame FrameDone
  lda Held
  eor #$FFFF
  and Pad
  sta Pressed
  lda Pad
  sta Held
  inc StateTimer
  lda State
  asl
  tax
  lda StateTable,x
  sta StateVec
  jmp (StateVec)

; Where every state's handler goes on, with 16-bit registers.
StateDone:
  ShowAsBackdrop Score
  jmp MainLoop

; With 16-bit registers: the state becomes A.
ChangeState:
  sta State
  stz StateTimer
  rts

; The menu: Up and Down move the cursor, A calls the action under it with an 8-bit accumulator.
Menu:
  .a16
  .i16
  Saw 2
  lda Pressed
  bit #ButtonUp
  beq @down
  dec Cursor
@down:
  bit #ButtonDown
  beq @wrap
  inc Cursor
@wrap:
  lda Cursor
  and #$0003
  sta Cursor
  lda Pressed
  and #ButtonA
  beq @done
  inc Picks
  lda Cursor
  asl
  tax
  sep #$20
  jsr (ActionVectors,x)
  rep #$20
@done:
  jmp StateDone

TitleText:
  .byte "PRESS START", 0

Title:
  .a16
  .i16
  Saw 0
  lda Pressed
  and #ButtonStart
  bne @start
  lda StateTimer
  cmp #40
  bcc @stay
@start:
  lda #StField
  jsr ChangeState
@stay:
  jmp StateDone

FieldPalette:
  .word $7FFF, $03E0, $001F, $0C63

Field:
  .a16
  .i16
  Saw 1
  lda Pad
  and #ButtonRight
  beq @still
  inc Steps
@still:
  lda Pressed
  and #ButtonA
  beq @walk
  stz Cursor
  lda #StMenu
  jsr ChangeState
  jmp StateDone
@walk:
  lda StateTimer
  cmp #FieldFrames
  bcc @done
  lda #EnemyHpStart
  sta EnemyHp
  lda #StBattle
  jsr ChangeState
@done:
  jmp StateDone

; Turn by turn: the button held picks the command, or else the turn's own.
CommandButtons:
  .word ButtonA, ButtonB, ButtonY, ButtonSelect
DefaultCommands:
  .byte 0, 1, 0, 2

Battle:
  .a16
  .i16
  Saw 3
  inc Turns
  ldx #0
@find:
  lda CommandButtons,x
  and Pad
  bne @found
  inx
  inx
  cpx #DefaultCommands - CommandButtons
  bcc @find
  lda Turns
  and #$0003
  tax
  lda DefaultCommands,x
  and #$00FF
  asl
  tax
@found:
  txa
  lsr
  sta Command
  jsl BattleTurn
  rep #$30
  lda Fled
  and #$00FF
  bne @leave
  lda EnemyHp
  bne @on
  inc Wins
@leave:
  sep #$20
  stz Fled
  stz Defence
  rep #$20
  lda #StField
  jsr ChangeState
@on:
  jmp StateDone

; The game's states and the menu's actions, among its data.
StateTable:
  .word Title, Field, Menu, Battle
ActionList:
  .word UseItem, Magic, Status, Exit
ActionListEnd:
ItemNames:
  .byte "POTION", 0, "ETHER", 0

UseItem:
  .a8
  .i16
  Saw 4
  inc Items
  lda Hp
  clc
  adc #10
  sta Hp
  rts

MpCosts:
  .byte 4, 6, 3, 9

Magic:
  .a8
  .i16
  Saw 5
  jsr CastSpell
  rts

Status:
  .a8
  .i16
  Saw 6
  rep #$20
  lda Hp
  clc
  adc Mp
  adc Score
  sta Score
  sep #$20
  rts

ExitText:
  .byte "EXIT", 0

Exit:
  .a8
  .i16
  Saw 7
  rep #$20
  lda #StField
  jsr ChangeState
  sep #$20
  rts

; With the data bank at 0, under any widths: casts the next spell through its long vector, and
; leaves an 8-bit accumulator and 16-bit indexes.
CastSpell:
  rep #$30
  lda Casts
  and #$0003
  tay
  asl
  tax
  lda SpellWords,x
  sta SpellVec
  sep #$20
  lda SpellBanks,y
  sta SpellVec + 2
  lda MpCosts,y
  rep #$20
  and #$00FF
  eor #$FFFF
  sec
  adc Mp
  sta Mp
  inc Casts
  jsl CallSpell
  sep #$20
  rts

CallSpell:
  jml [SpellVec]

; The same for code in another bank.
CastSpellFar:
  phb
  phk
  plb
  jsr CastSpell
  plb
  rtl

; Under any widths, which it keeps: the low byte of A hurts the enemy and scores.
Hurt:
  php
  rep #$30
  and #$00FF
  sta Damage
  lda EnemyHp
  sec
  sbc Damage
  bcs @alive
  lda #$0000
@alive:
  sta EnemyHp
  lda Score
  clc
  adc Damage
  sta Score
  plp
  rtl

SpellWords:
  .word .loword(Fire), .loword(Ice), .loword(Heal), .loword(Bolt)
SpellBanks:
  .byte ^Fire, ^Ice, ^Heal, ^Bolt

Nmi:
  EnterHandler
  ReadPadAfterAutoRead Pad
  inc Frame
  lda #$0001
  sta FrameDone
  LeaveHandler

; --- Bank $01: the battle ------------------------------------------------------------------------
.segment "BATTLE"

; Long, with the data bank at 0: runs the command that Command names, from this bank's table.
BattleTurn:
  phb
  phk
  plb
  rep #$30
  lda Command
  asl
  tax
  lda CommandTable,x
  sta CmdVec
  sep #$30
  jsr RunCommand
  plb
  rtl

RunCommand:
  jmp (CmdVec)

CommandTable:
  .word .loword(Attack), .loword(Defend), .loword(Cast), .loword(Flee)
DamageTable:
  .byte 3, 5, 7, 4

Attack:
  .a8
  .i8
  Saw 8
  lda Frame
  and #$03
  tax
  lda DamageTable,x
  jsl Hurt
  rts

Cast:
  .a8
  .i8
  Saw 10
  jsl CastSpellFar
  sep #$30
  rts

GuardText:
  .byte "GUARD", 0

Defend:
  .a8
  .i8
  Saw 9
  lda #$01
  sta Defence
  inc Hp
  rts

FleeOdds:
  .byte $20, $40, $80, $C8

Flee:
  .a8
  .i8
  Saw 11
  lda #$01
  sta Fled
  inc Flees
  rts

; --- Bank $02: the spells, long, with 16-bit registers -------------------------------------------
.segment "MAGIC"
FirePalette:
  .word $001F, $005F, $009F, $00DF

Fire:
  .a16
  .i16
  Saw 12
  lda f:FirePalette + 6
  lsr
  lsr
  lsr
  lsr
  jsl Hurt
  rtl

IceName:
  .byte "ICE", 0

Ice:
  .a16
  .i16
  Saw 13
  lda #$0006
  jsl Hurt
  rtl

HealAmounts:
  .byte 12, 16, 20, 24

Heal:
  .a16
  .i16
  Saw 14
  lda Frame
  and #$0003
  tax
  lda f:HealAmounts,x
  and #$00FF
  clc
  adc Hp
  sta Hp
  rtl

BoltPalette:
  .word $7FE0, $3FE0, $1F00, $0E0F

Bolt:
  .a16
  .i16
  Saw 15
  lda #$000C
  jsl Hurt
  rtl

; --- Bank $03: text ------------------------------------------------------------------------------
.segment "TEXT"
  .byte "THE END", 0
