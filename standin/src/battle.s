; A battle: the hero and a monster trade blows until the monster falls.

GROUND_LINES = 168              ; Below them an IRQ switches the battle ground off.
HERO_HOME    = 176
MONSTER_HOME = 64
LUNGE_FRAMES = 32

.struct Formation
  sprite     .word
  name       .word
  blows      .word              ; That it takes to win.
  gold       .word
  experience .word
             .res 6
.endstruct

.segment "VARIABLES"
formation:       .res 2         ; Its number,
monster:         .tag Formation ; and a copy of its record.
battle_ground:   .res 2
hero_lunge:      .res 2         ; Frames left of each one's blow.
monster_lunge:   .res 2

; Each pays out the X at its site, which the multipliers change.
fixed_segment "REWARDS", $83CFF7
AwardGold:
  ldx monster + Formation::gold
  site $83CFFA
  stx text_number
  txa
  jml EarnGold

  skip_to $83D054
AwardExperience:
  ldx monster + Formation::experience
  site $83D057
  txa
  jml EarnExperience

; Shows the meadow in the open and the grotto elsewhere.
fixed_segment "BATTLE_SETUP", $94ED1B
LoadBattleGround:
  lda map_number
  beq @chosen
  lda #1
@chosen:
  site $94ED23                  ; A is the background.
  sta battle_ground
  ldx #.loword(MeadowPicture)
  lsr
  bcc @upload
  ldx #.loword(GrottoPicture)
@upload:
  ldy #VRAM_GROUND + $400
  jml UploadPicture

; The monsters take turns.
  skip_to $94F2F6
ChooseFormation:
  lda battles_won
  and #3
  site $94F2FC                  ; A is the formation.
  sta formation
  and #3
  times 4, asl
  adc #.loword(Formations)
  sta source
  put source + 2, ^Formations
  ldy #monster
  lda #.sizeof(Formation)
  jml CopyToRam

Formations:
  .word SPRITE_PUDDLE, NAME_PUDDLE, 2, 25, 12, 0, 0, 0
  .word SPRITE_MOTH, NAME_MOTH, 1, 40, 30, 0, 0, 0
  .word SPRITE_PUDDLE, NAME_PUDDLE, 1, 25, 12, 0, 0, 0
  .word SPRITE_BOULDER, NAME_BOULDER, 3, 700, 300, 0, 0, 0

.segment "CODE"
BattleArrangement:
  .byte MODE_1, GROUND_MAP, 0, ON_BG1 | PEOPLE, 0, 0, 0, 0

.segment "BATTLE"

; Starts in the field, and ends in the dark.
PlayBattle:
  lda #SONG_BATTLE
  jsl StartSong
  lda #1
  jsl FadeOut
  jsr EnterBattle
  lda #BATTLE_APPEARS
@round:
  jsr Announce
  ldx #hero_lunge
  jsr Lunge
  dec monster + Formation::blows
  beq @won
  ldx #monster_lunge
  jsr Lunge
  lda #BATTLE_STRIKE
  bra @round
@won:
  inc battles_won
  lda #SONG_VICTORY
  jsl StartSong
  jsl_slow AwardGold
  jsl AwardExperience
  jsr ShowBattleStatus
  lda #BATTLE_WON
  jsr Announce
  lda #0
  jsl FadeOut
  a8
  put interrupts, NMI_AND_PADS
  stz in_battle
  stz battle_shown
  a16
  rtl

EnterBattle:
  jsl ChooseFormation
  jsl_slow LoadBattleGround
  ldx #.loword(BattleArrangement)
  jsl Arrange
  put scroll, $300              ; The program knows a battle by these scrolls.
  put scroll + 2, $2FF
  put HTIME, 170                ; Early enough for the handler to finish in the blank.
  put VTIME, GROUND_LINES
  a8
  put game_mode, MODE_BATTLE
  put interrupts, NMI_AND_PADS | IRQ_AT_DOT
  put in_battle, $80
  sta battle_shown
  a16
  jsl ClearText
  jsr ShowBattleStatus
  jsr DrawFighters
  jsl FadeIn
  rts

; The status line, with the monster's name for the place's.
ShowBattleStatus:
  copy place + Place::name, monster + Formation::name
  jsl ShowStatus
  rts

; From the IRQ, with 8-bit A.
.a8
EndBattleGround:
  put TM, PEOPLE
  rtl
.a16

; Types battle line A and waits until it has been read.
Announce:
  jsl SpellBattleLine
  jsl OpenMessage
@frame:
  jsr DrawFighters
  jsl WaitFrame
  jsl_slow RunMessage
  lda message_state
  bne @frame
  jsl DrawMessageWindow
  rts

; Plays out the blow whose counter is at X.
Lunge:
  lda #LUNGE_FRAMES
@frame:
  sta a:0,x
  phx
  cmp #LUNGE_FRAMES / 2
  bne @draw
  lda #EFFECT_HIT
  jsl QueueSound
@draw:
  jsr DrawFighters
  jsl WaitFrame
  plx
  lda a:0,x
  dec
  bpl @frame
  rts

; A = how far from home a lunge with A frames left has come.
Reach:
  cmp #LUNGE_FRAMES / 2
  bcc @returning
  eor #$FFFF
  adc #LUNGE_FRAMES
@returning:
  ldx #5
  jsl MultiplyBytes
  rts

; Sets the carry if a lunge with A frames left has just struck.
HasStruck:
  dec
  cmp #LUNGE_FRAMES / 2
  bcs @no
  cmp #4
  rts
@no:
  clc
  rts

DrawFighters:
  jsl BeginSprites
  put sprite_size, SPRITE_LARGE
  put sprite_y, 116
  ldy #MONSTER_HOME + 8
  lda hero_lunge
  jsr @slash
  ldy #HERO_HOME
  lda monster_lunge
  jsr @slash

  lda hero_lunge
  jsr Reach
  eor #$FFFF
  add #HERO_HOME + 1
  sta sprite_x
  put sprite_y, 120
  lda frame_count
  and #16
  times 3, lsr
  ora #SPRITE_HERO + 4 * FACING_LEFT | SPRITE_AMONG
  sta sprite_tile
  jsl PutSprite

  lda monster + Formation::blows
  beq @done
  lda monster_lunge
  jsr Reach
  add #MONSTER_HOME
  sta sprite_x
  lda frame_count
  jsl Bob
  adc #102
  sta sprite_y
  lda monster + Formation::sprite
  ora #SPRITE_AMONG
  sta sprite_tile
  jsl PutBigSprite
@done:
  jsl EndSprites
  rts
@slash:
  jsr HasStruck
  bcc @unhurt
  sty sprite_x
  put sprite_tile, SPRITE_SLASH | SPRITE_AMONG
  jsl PutSprite
@unhurt:
  rts

; A = a height from 0 to 3 that rises and falls with the time A. Clears the carry.
Bob:
  asl
  asl
  and #$00FF
  tax
  lda f:SINES,x
  and #$00C0
  times 6, lsr
  rtl
