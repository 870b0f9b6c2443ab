; The CPU's side of sound: loading the driver, and passing it one command a frame.
;
; A command goes to port 0 and its rate to ports 2 and 3; a new serial number on port 1 announces it,
; and the driver echoes that number when it has been carried out.

SONG_SILENCE   = $30            ; What a music pack starts instead of a song.
SOUND_STOP     = $F0
SOUND_PAUSE    = $F3
SOUND_RESUME   = $F4
SOUND_FADE_IN  = $F5
SOUND_FADE_OUT = $F6
FULL_LEVEL     = 55040          ; A fade moves the level by its rate every frame.

.segment "VARIABLES"
sound_read:      .res 2
sound_write:     .res 2
sound_serial:    .res 1
song_playing:    .res 1

; Sends the oldest command, if the driver is ready for it. From the NMI, with 8-bit A.
fixed_segment "SOUND_TICK", $808463
.a8
SoundTick:
  site $808463
  ldx sound_read
  cpx sound_write
  beq @done
  lda APUIO1
  cmp sound_serial
  bne @done
  ldy sound_queue + 2,x
  sty APUIO2
  lda sound_queue,x
  site $808494                  ; A is the command, and X its place in the queue.
  sta APUIO0
  inc sound_serial
  copy APUIO1, sound_serial
  txa
  add #4
  and #$3F
  sta sound_read
@done:
  rts
.a16

; Starts song A, unless it was the last one asked for.
fixed_segment "SONG", $8ADDE0
StartSong:
  a8
  cmp f:song_asked
  beq @done
  sta f:song_asked
  site $8ADDEC                  ; A is the song.
  sta song_playing
  a16
  jml QueueSound
@done:
  a16
  rtl

.segment "CODE"

; Queues command A with rate Y.
QueueSound:
  ldx sound_write
  sta sound_queue,x
  tya
  sta sound_queue + 2,x
  txa
  add #4
  and #$3F
  sta sound_write
  rtl

; Fades the music out along with the picture, unless the next scene wants the same song, A.
FadeSongUnless:
  eor f:song_asked
  and #$00FF
  bne @fade
  rtl
@fade:
  lda #SOUND_FADE_OUT
  ldy #FULL_LEVEL / 16
  bra QueueSound

; Hands the driver and its data to the sound processor's loader, and starts it.
LoadSoundDriver:
  lda #$BBAA
@wait:
  cmp APUIO0
  bne @wait
  put scratch, $CC
  point source, SoundDriverImage
  lda #SpcEnd - SpcStart
  ldx #SpcStart
  jsr SendSoundBlock
  point source, SOUND_DATA
  lda #SOUND_DATA_BYTES
  ldx #SPC_DIRECTORY
  jsr SendSoundBlock
  ldx #SpcStart
  a8
  lda #0
  jsr CommandLoader
  a16
  rtl

; Sends A bytes from `source` to address X. `scratch` carries the next command's number.
SendSoundBlock:
  sta scratch + 2
  a8
  lda #1
  jsr CommandLoader
  ldy #0
@byte:
  lda [source],y
  sta APUIO1
  tya
  jsr Handshake
  iny
  cpy scratch + 2
  bne @byte
  add #2                        ; Ahead of the index, and never 0.
  ora #1
  sta scratch
  a16
  rts

; Tells the loader to jump to X (A is 0) or to take a block there. A is 8 bits wide.
.a8
CommandLoader:
  stx APUIO2
  sta APUIO1
  lda scratch
Handshake:
  sta APUIO0
@echo:
  cmp APUIO0
  bne @echo
  rts
.a16
