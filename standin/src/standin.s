; The stand-in cartridge: a small game of our own, played when there is no real cartridge.
;
; Unless a routine says otherwise it is entered and left with 16-bit A, X and Y, the direct page
; at 0 and the data bank at $80, and may change A, X, Y and `scratch`. Routines that other files
; use are called with JSL.
;
; The program hooks the real game at fixed addresses. Each is marked with `site`, and the code
; around it is written so that the hook's handler has the effect it is meant to have.

.p816
.a16
.i16

.include "hardware.inc"
.include "macros.inc"
.include "assets.inc"
.include "records.inc"
.include "memory.s"

.include "start.s"
.include "interrupts.s"
.include "screen.s"
.include "arithmetic.s"
.include "drills.s"
.include "sound.s"
.include "sound_driver.s"
.include "text.s"
.include "window.s"
.include "sprites.s"
.include "map_decoder.s"
.include "scrolling.s"
.include "place.s"
.include "folk.s"
.include "weather.s"
.include "hero.s"
.include "encounters.s"
.include "save.s"
.include "title.s"
.include "field.s"
.include "battle.s"
.include "flight.s"
.include "mill.s"
.include "assets.s"
