; Work RAM. The addresses given outright are those that the program reads in the real game.

in_battle        := $28         ; Byte. Bit 7 of both is set
battle_shown     := $88         ; while the battle ground is on the screen.
no_running       := $83         ; Byte.
game_mode        := $0101       ; Byte.
sound_queue      := $03C0       ; 16 of: command, unused, rate word.
map_compact      := $0C89       ; Byte.
map_number       := $0C8E
map_kind         := $0C90       ; Byte.
hero_x           := $0C94
hero_y           := $0C96
pad_held         := $0CAA
market_mask      := $0CB0       ; Byte: the story flag that OVERLAY_IF_MARKET asks for.
ground           := $0CC0       ; Layer
second           := $0D20       ; Layer
flown_mask       := $0DE6       ; Byte: likewise for OVERLAY_IF_FLOWN.
overlays         := $1500       ; 4 Overlay
chest_flags      := $7E5400     ; A byte for each place.
chunk_map        := $7E8000
attributes       := $7EC000
song_asked       := $7EFFFD     ; Byte.

text_cells       := $7E2000     ; The text layer's tilemap.
mill_sieve       := $7E3000
saved_game       := $700000     ; Battery RAM.

STACK_TOP = $1FFF

.enum                           ; game_mode
  MODE_TITLE = 1
  MODE_FIELD                    ; Also the flight.
  MODE_BATTLE
  MODE_MILL
.endenum

STORY_MARKET = 1                ; story_flags
STORY_FLOWN  = 2

.segment "ZEROPAGE"
scratch:         .res 8
source:          .res 4         ; What a copy, an upload or a text is read from.
frame_ready:     .res 1         ; Not 0: the next NMI may present the frame.
pad_pressed:     .res 2         ; The buttons that went down this frame.

; What must be kept, from here to progress_end, is what the inn saves.
.segment "PROGRESS"
progress:
gold:            .res 2
experience:      .res 2
battles_won:     .res 2
story_flags:     .res 2
play_time:       .res 2         ; Seconds in the field, in decimal.
progress_end:

.segment "VARIABLES"
place:           .tag Place
