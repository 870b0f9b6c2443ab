; Progress, and keeping it in battery RAM: the progress words, the chest flags, then a checksum.

MOST_GOLD   = 9999              ; And experience.
CHEST_BYTES = 8
SAVE_BYTES  = progress_end - progress + CHEST_BYTES

.segment "BUFFERS"
save_image:      .res SAVE_BYTES + 2

.segment "CODE"

EarnGold:
  add gold
  jsr Cap
  sta gold
  rtl

EarnExperience:
  add experience
  jsr Cap
  sta experience
  rtl

Cap:
  cmp #MOST_GOLD
  bcc @done
  lda #MOST_GOLD
@done:
  rts

.macro copy_words target, origin, bytes
  ldx #(bytes) - 2
:
  lda f:origin,x
  sta f:target,x
  dex
  dex
  bpl :-
.endmacro

SaveGame:
  copy_words save_image, progress, progress_end - progress
  copy_words save_image + SAVE_BYTES - CHEST_BYTES, chest_flags, CHEST_BYTES
  jsr SumSaveImage
  sta save_image + SAVE_BYTES
  copy_words saved_game, save_image, SAVE_BYTES + 2
  rtl

; Takes up the saved game if it is whole, and starts a new one otherwise.
LoadGame:
  put story_flags, STORY_MARKET
  copy_words save_image, saved_game, SAVE_BYTES + 2
  jsr SumSaveImage
  cmp save_image + SAVE_BYTES
  bne @done
  copy_words progress, save_image, progress_end - progress
  copy_words chest_flags, save_image + SAVE_BYTES - CHEST_BYTES, CHEST_BYTES
@done:
  rtl

SumSaveImage:
  ldx #save_image
  ldy #SAVE_BYTES / 2 - 1
  jsl Checksum
  rts
