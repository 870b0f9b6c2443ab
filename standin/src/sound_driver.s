; The sound processor's program. It plays the tracks of tools/music.py, one to a voice, sixty ticks a second.
;
; A command below SPC_COMMAND_COUNT starts its score: an effect on the last voice, or from
; FIRST_SONG up a song on the others. The commands from $F0 are those of sound.s.

.include "spc700.inc"

FIRST_SONG   = $10
EFFECT_VOICE = 7
SONG_VOICES  = $7F

; Its registers.
SPC_CONTROL = $F1
SPC_DSPADDR = $F2
SPC_DSPDATA = $F3
SPC_COMMAND = $F4
SPC_SERIAL  = $F5
SPC_RATE    = $F6
SPC_TIMER   = $FA
SPC_TICKS   = $FD

; The S-DSP's: those of a voice, then the rest.
DSP_VOLL  = $00
DSP_PITCH = $02
DSP_SRCN  = $04
DSP_MVOLL = $0C
DSP_MVOLR = $1C
DSP_EVOLL = $2C
DSP_EVOLR = $3C
DSP_KON   = $4C
DSP_KOFF  = $5C
DSP_FLG   = $6C
DSP_EFB   = $0D
DSP_PMON  = $2D
DSP_NON   = $3D
DSP_EON   = $4D
DSP_DIR   = $5D
DSP_ESA   = $6D
DSP_EDL   = $7D

; Its variables, which the loader has cleared.
spc_serial   = $02
spc_pointer  = $04
spc_level    = $06              ; Word, up to FULL_LEVEL.
spc_rate     = $08
spc_fade     = $0A              ; SOUND_FADE_IN, SOUND_FADE_OUT or 0.
spc_paused   = $0B
spc_key_on   = $0C
spc_key_off  = $0D
spc_track_lo = $10              ; These three have a byte for each voice.
spc_track_hi = $18              ; 0 when it is silent.
spc_wait     = $20

.macro dsp_write register
  mov_d_i SPC_DSPADDR, register
  mov_d_a SPC_DSPDATA
.endmacro

; Selects a register of voice X.
.macro dsp_select register
  mov_a_mx SpcVoiceRegisters
  or_a_i register
  mov_d_a SPC_DSPADDR
.endmacro

; Adds voice X to a set of voices.
.macro mark_voice set
  mov_a_mx SpcVoiceBits
  or_a_d set
  mov_d_a set
.endmacro

.segment "SOUND_DRIVER"
.import __SOUND_DRIVER_LOAD__
SoundDriverImage = $8A0000 | .loword(__SOUND_DRIVER_LOAD__)

SpcStart:
  mov_x_i 0
@setting:
  mov_a_mx SpcSettings
  br_mi @run
  mov_d_a SPC_DSPADDR
  mov_a_mx SpcSettings + 1
  mov_d_a SPC_DSPDATA
  inc_x
  inc_x
  br_always @setting
@run:
  call SpcFullLevel
  mov_d_i SPC_TIMER, 133        ; 8000 Hz / 133
  mov_d_i SPC_CONTROL, 1
@echo:
  mov_a_d spc_serial
  mov_d_a SPC_SERIAL
@idle:
  mov_a_d SPC_TICKS
  br_eq @listen
  call SpcFade
  call SpcTick
@listen:
  mov_a_d SPC_SERIAL
  cmp_a_d spc_serial
  br_eq @idle
  cmp_a_d SPC_SERIAL            ; A port may be caught while it changes.
  br_ne @idle
  mov_d_a spc_serial
  call SpcCommand
  br_always @echo

SpcCommand:
  mov_a_d SPC_COMMAND
  cmp_a_i SPC_COMMAND_COUNT
  br_cc SpcStartScore
  cmp_a_i SOUND_STOP
  br_eq SpcStopSong
  cmp_a_i SOUND_PAUSE
  br_eq @pause
  cmp_a_i SOUND_RESUME
  br_eq @resume
  cmp_a_i SOUND_FADE_IN
  br_cc @done
  mov_d_a spc_fade
  movw_ya_d SPC_RATE
  movw_d_ya spc_rate
  br_eq SpcFullLevel
@done:
  ret
@pause:
  mov_d_i spc_paused, 1
  mov_d_i spc_key_off, SONG_VOICES
  ret
@resume:
  mov_d_i spc_paused, 0
  ret

SpcStopSong:
  mov_d_i spc_key_off, SONG_VOICES
  mov_x_i EFFECT_VOICE - 1
  mov_a_i 0
  mov_d_a spc_paused
@voice:
  mov_dx_a spc_track_hi
  dec_x
  br_pl @voice
  ret

SpcFullLevel:
  mov_d_i spc_fade, 0
  mov_a_i <FULL_LEVEL
  mov_y_i >FULL_LEVEL
SpcSetLevel:
  movw_d_ya spc_level
  mov_a_y
  lsr_a
  dsp_write DSP_MVOLL
  dsp_write DSP_MVOLR
  lsr_a
  lsr_a
  dsp_write DSP_EVOLL
  dsp_write DSP_EVOLR
  ret

; A score is a list of a voice and the address of its track, ended by $FF.
SpcStartScore:
  cmp_a_i FIRST_SONG
  br_cc @look_up
  call SpcStopSong
  call SpcFullLevel
@look_up:
  mov_a_d SPC_COMMAND
  asl_a
  mov_x_a
  mov_a_mx SPC_SCORES
  mov_d_a spc_pointer
  mov_a_mx SPC_SCORES + 1
  br_eq @done
  mov_d_a spc_pointer + 1
@voice:
  call SpcFetch
  br_mi @done
  mov_x_a
  call SpcFetch
  mov_dx_a spc_track_lo
  call SpcFetch
  mov_dx_a spc_track_hi
  mov_a_i 2                     ; One tick to let go of the old note.
  mov_dx_a spc_wait
  br_always @voice
@done:
  ret

; A = the next byte at spc_pointer, with its flags.
SpcFetch:
  mov_y_i 0
  mov_a_py spc_pointer
  incw_d spc_pointer
  mov_y_a
  ret

SpcFade:
  mov_a_d spc_fade
  br_ne @fading
  ret
@fading:
  cmp_a_i SOUND_FADE_IN
  br_ne @out
  movw_ya_d spc_level
  addw_ya_d spc_rate
  br_cs @full
  cmp_y_i >FULL_LEVEL
  br_cc @set
@full:
  jump SpcFullLevel
@out:
  movw_ya_d spc_level
  subw_ya_d spc_rate
  br_cs @set
  call SpcStopSong
  mov_a_i 0
  mov_y_a
  mov_d_a spc_fade
@set:
  jump SpcSetLevel

; Counts down each voice's note, letting go of it one tick before the next.
SpcTick:
  mov_x_i EFFECT_VOICE
@voice:
  mov_a_dx spc_track_hi
  br_eq @next
  dec_dx spc_wait
  br_ne @held
  call SpcReadTrack
  br_always @next
@held:
  mov_a_dx spc_wait
  cmp_a_i 1
  br_ne @next
  mark_voice spc_key_off
@next:
  mov_a_d spc_paused
  br_ne @keys
  dec_x
  br_pl @voice
@keys:
  mov_a_d spc_key_off
  dsp_write DSP_KOFF
  mov_a_d spc_key_on
  dsp_write DSP_KON
  mov_d_i spc_key_off, 0
  mov_d_i spc_key_on, 0
  ret

; Follows voice X's track as far as its next note or rest.
SpcReadTrack:
  mov_a_dx spc_track_lo
  mov_d_a spc_pointer
  mov_a_dx spc_track_hi
  mov_d_a spc_pointer + 1
@event:
  call SpcFetch
  br_eq @jump
  br_pl @note
  call SpcSetInstrument
  br_always @event
@jump:
  call SpcFetch
  mov_dx_a spc_track_lo
  call SpcFetch
  mov_dx_a spc_track_hi
  br_ne SpcReadTrack
  ret
@note:
  cmp_a_i 1                     ; A rest.
  br_eq @length
  asl_a
  mov_y_a
  dsp_select DSP_PITCH
  mov_a_my SPC_PITCHES - 4
  mov_d_a SPC_DSPDATA
  inc_d SPC_DSPADDR
  mov_a_my SPC_PITCHES - 3
  mov_d_a SPC_DSPDATA
  mark_voice spc_key_on
@length:
  call SpcFetch
  mov_dx_a spc_wait
  movw_ya_d spc_pointer
  mov_dx_a spc_track_lo
  mov_a_y
  mov_dx_a spc_track_hi
  ret

; Gives voice X the instrument in the low bits of Y: its sample, two envelope bytes and two volumes.
SpcSetInstrument:
  dsp_select DSP_SRCN
  mov_a_y
  and_a_i $1F
  mov_d_a SPC_DSPDATA
  asl_a
  asl_a
  mov_y_a
  inc_d SPC_DSPADDR
  call @pair
  dsp_select DSP_VOLL
@pair:
  call @one
@one:
  mov_a_my SPC_INSTRUMENTS
  mov_d_a SPC_DSPDATA
  inc_d SPC_DSPADDR
  inc_y
  ret

SpcVoiceBits:
  .byte $01, $02, $04, $08, $10, $20, $40, $80
SpcVoiceRegisters:
  .byte $00, $10, $20, $30, $40, $50, $60, $70

; The echo lies at $8000, where even the longest delay left over from before harms nothing.
SpcSettings:
  .byte DSP_KOFF, $FF, DSP_PMON, 0, DSP_NON, 0, DSP_DIR, >SPC_DIRECTORY
  .byte DSP_ESA, $80, DSP_EDL, 6, DSP_EFB, $40, DSP_EON, %10011011
  .byte $0F, $20, $1F, $3F, $2F, $20, $3F, 0, $4F, 0, $5F, 0, $6F, 0, $7F, 0   ; A gentle low-pass filter.
  .byte DSP_FLG, 0, $FF
SpcEnd:
.assert SpcEnd <= SPC_DIRECTORY, lderror, "the driver runs into its data"
