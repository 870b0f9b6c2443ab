; The field: walking about a place, and what interrupts it.

.enum                           ; field_event
  EVENT_NONE
  EVENT_DOOR
  EVENT_BATTLE
.endenum

.segment "VARIABLES"
field_event:     .res 2
frame_callback:  .res 2         ; A routine of bank $80, called in every frame of the field.
clock_frames:    .res 2

.segment "CODE"

ArriveInTown:
  put map_number, PLACE_TOWN
  put hero_x, START_X
  put hero_y, START_Y
  put hero_facing, FACING_UP
  put frame_callback, .loword(CountPlayTime)
  rtl

; Plays from the hero's position until the airship is boarded. Starts and ends in the dark.
PlayField:
  jsr EnterField
@frame:
  jsr FieldFrame
  jsl WaitFrame
  lda field_event
  beq @frame
  cmp #EVENT_DOOR
  beq @door
  jsl PlayBattle
  bra PlayField
@door:
  ldx door_ahead
  lda f:PLACES_BANK + Door::place,x
  cmp #PLACE_FLIGHT
  beq @board
  jsr TakeDoor
  bra PlayField
@board:
  lda #SONG_FLIGHT
  jsl FadeSongUnless
  lda #0
  jml FadeOut

; Goes through door_ahead. The new position is taken up only in the dark.
TakeDoor:
  lda f:PLACES_BANK + Door::place,x
  asl
  tax
  lda f:Places,x
  tax
  lda f:PLACES_BANK + Place::song,x
  cmp place + Place::song
  beq @same_song
  jsl FadeSongUnless
  a8
  lda #0                        ; Wherever the door turns out to lead, its song must start afresh.
  sta f:song_asked
  a16
@same_song:
  lda #0
  jsl FadeOut
  lda map_number
  beq @from_world
  jsl PassDoor
  rts
@from_world:
  jsl_slow PassDoor
  rts

EnterField:
  a8
  put game_mode, MODE_FIELD
  a16
  stz field_event
  jsl LoadPlace
  jsl LoadFolk
  jsl ResetDanger
  lda place + Place::weather
  jsl StartWeather
  jsl ClearText
  jsl ShowStatus
  jsr DrawFieldSprites
  lda place + Place::song
  jsl StartSong
  jsl FadeIn
  rts

FieldFrame:
  lda message_state
  bne @message
  lda pad_pressed
  bit #PAD_START
  beq @view
  jsr Pause
@view:
  lda pad_pressed
  bit #PAD_SELECT
  beq @move
  lda hidden_layers             ; The view alone: nothing in it moves but the camera.
  eor #PEOPLE
  sta hidden_layers
@move:
  jsl MoveHero
  jsl MoveFolk
  bra @show
@message:
  jsl RunMessage
  lda message_state
  bne @show
  ldx #WINDOW_TOP
  jsl ClearTextFrom
@show:
  lda hidden_layers
  bne @aim
  inc pattern_drift
@aim:
  jsl AimCameras
  lda #ground
  jsl ScrollLayer
  lda second + Layer::active
  beq @sprites
  lda #second
  jsl ScrollLayer
@sprites:
  ldx #0
  jsr (frame_callback,x)
DrawFieldSprites:
  jsl BeginSprites
  jsl DrawHero
  jsl DrawFolk
  jsl DrawWeather
  jsl EndSprites
  rts

Pause:
  lda #SOUND_PAUSE
  jsl QueueSound
  ldx #13 * TEXT_ROW
  ldy #1
  jsl DrawWindow
  lda #LABEL_PAUSED
  jsl SpellLabel
  ldx #14 * TEXT_ROW
  jsl PrintCentred
@wait:
  jsl SleepFrame
  lda pad_pressed
  bit #PAD_START
  beq @wait
  ldx #13 * TEXT_ROW
  jsl ClearTextFrom
  lda #SOUND_RESUME
  jsl QueueSound
  rts

; Reached only through frame_callback, which the field sets.
CountPlayTime:
  inc clock_frames
  lda clock_frames
  cmp #60
  bcc @done
  stz clock_frames
  sed
  lda play_time
  add #1
  sta play_time
  cld
@done:
  rts
