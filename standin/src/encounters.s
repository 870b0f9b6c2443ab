; Random battles, without the randomness: after the safe steps, each step adds the place's danger
; to a total, and a battle comes when that reaches the limit.

SAFE_STEPS   = 9
DANGER_LIMIT = 64

.segment "VARIABLES"
safe_steps:      .res 2
danger:          .res 2

fixed_segment "ENCOUNTERS", $8ADE1C
CheckEncounter:
  site $8ADE1C                  ; With encounters off, the hook goes on at @none.
  lda place + Place::danger
  beq @none
  lda safe_steps
  beq @roll
  dec safe_steps
  bra @none
@roll:
  ldx map_number
  bne @underground
  jsr RollInTheOpen
  bra @rolled
@underground:
  jsr RollUnderground
@rolled:
  cmp #DANGER_LIMIT
  bcc @none
  put field_event, EVENT_BATTLE
  site $8ADE6C
@none:
  rtl

; Both add this step's danger, which the encounter-rate hook scales, and give the total in A.
  skip_to $8ADE96
RollInTheOpen:
  lda place + Place::danger
  site $8ADE99
  add danger
  sta danger
  rts

  skip_to $8ADEF3
RollUnderground:
  a8
  lda place + Place::danger
  site $8ADEF8
  add danger
  sta danger
  a16
  and #$00FF
  rts

.segment "CODE"
ResetDanger:
  put safe_steps, SAFE_STEPS
  stz danger
  rtl
