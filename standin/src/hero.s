; The hero: steps from cell to cell, doors, talking and chests.

WALK_SPEED = 2                  ; Pixels a frame.
RUN_SPEED  = 4

.segment "VARIABLES"
hero_facing:     .res 2
hero_speed:      .res 2
step_left:       .res 2         ; Pixels.
steps_taken:     .res 2
ahead_x:         .res 2         ; The middle of the cell that the hero faces.
ahead_y:         .res 2
door_ahead:      .res 2         ; The Door just stepped on, in the bank of Places.

fixed_segment "STEP", $879E00

; Starts a step that the pad asks for, unless something is in the way.
TryStep:
  jsr LookAhead
  jsl IsSolid
  bne @done
  jsl FindFolkAhead
  bcs @done
  site $879E1B                  ; The running hook learns here that the step is the player's.
  inc steps_taken
  put step_left, 16
  jmp ChooseSpeed
@done:
  rts

  skip_to $879FE4
ChooseSpeed:
  site $879FE4
  put hero_speed, WALK_SPEED
  rts
  skip_to $879FF4               ; Only the running hook comes here.
  put hero_speed, RUN_SPEED
  rts

; Moves the hero to where door_ahead leads. The teleport replaces A at each site.
fixed_segment "DOORS", $87AC28
PassDoor:
  ldx door_ahead
  lda f:PLACES_BANK + Door::place,x
  site $87AC2F
  cmp #PLACE_COUNT
  bcc @known
  lda #PLACE_TOWN
@known:
  sta map_number
  lda f:PLACES_BANK + Door::to_x,x
  site $87AC44
  sta hero_x
  lda f:PLACES_BANK + Door::to_y,x
  site $87AC54
  sta hero_y
  lda f:PLACES_BANK + Door::facing,x
  site $87AC62
  sta hero_facing
  rtl

.segment "HERO"

; One frame of the hero's. It may set field_event.
MoveHero:
  lda step_left
  bne @walk
  lda pad_pressed
  bit #PAD_A
  bne Interact
  ldx #2 * FACING_RIGHT
@direction:
  lda f:@buttons,x
  bit pad_held
  bne @turn
  dex
  dex
  bpl @direction
@done:
  rtl
@turn:
  txa
  lsr
  sta hero_facing
  jsr TryStep
  lda step_left
  beq @done
@walk:
  sub hero_speed
  sta step_left
  lda hero_speed
  jsr Project
  stx hero_x
  sty hero_y
  lda step_left
  bne @done
  jmp EndStep
@buttons:
  .word PAD_DOWN, PAD_UP, PAD_LEFT, PAD_RIGHT

; Talks to whoever is ahead, or opens the chest there.
Interact:
  jsr LookAhead
  jsl FindFolkAhead
  bcs @talk
  ldx ahead_x
  ldy ahead_y
  jsl OpenChest
  bne @treasure
  rtl
@treasure:
  sta text_number
  jsl EarnGold
  jsl ShowStatus
  lda #EFFECT_COIN
  jsl QueueSound
  lda #MESSAGE_CHEST
  bra @say
@talk:
  lda a:Folk::message,x
  cmp #MESSAGE_SAVED
  bne @say
  jsl SaveGame
  lda #MESSAGE_SAVED
  jsl_slow SpellMessage
  jml OpenMessage
@say:
  jsl SpellMessage
  jml OpenMessage

LookAhead:
  lda #16
  jsr Project
  stx ahead_x
  sty ahead_y
  rts

; X, Y = the position A pixels ahead of the hero.
Project:
  sta scratch
  lda hero_facing
  and #3
  asl
  tax
  ldy hero_y
  lda hero_x
  cpx #2 * FACING_LEFT
  bcs @across
  tya
  jsr @offset
  tay
  ldx hero_x
  rts
@across:
  jsr @offset
  tax
  rts
@offset:
  cpx #2 * FACING_DOWN
  beq @forwards
  cpx #2 * FACING_RIGHT
  beq @forwards
  sub scratch
  bra @wrap
@forwards:
  add scratch
@wrap:
  and map_wrap
  rts

; Looks for a door underfoot, and failing that for a battle.
EndStep:
  ldx place + Place::doors
@door:
  lda f:PLACES_BANK + Door::from_x,x
  bmi @no_door
  cmp hero_x
  bne @next
  lda f:PLACES_BANK + Door::from_y,x
  cmp hero_y
  bne @next
  stx door_ahead
  put field_event, EVENT_DOOR
  rtl
@next:
  txa
  add #.sizeof(Door)
  tax
  bra @door
@no_door:
  jsl_slow CheckEncounter
  rtl

DrawHero:
  lda step_left
  and #8
  lsr
  lsr
  ora #SPRITE_HERO
  sta sprite_tile
  lda hero_facing
  ldx hero_x
  ldy hero_y
  jml PutFigure
