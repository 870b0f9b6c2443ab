; A cartridge written as games of the time were: all of its work is done in the reset routine, which
; never returns, and in the NMI handler. It waits by polling the console's registers (RDNMI, TIMEUP,
; HVBJOY, also as a word with RDIO, the latched beam counters), uploads a sound program through
; the IPL handshake and feeds it a command through the ports every frame, turns NMI on inside
; vertical blank, where the NMI comes an instruction later, and its routines, whatever their
; widths, leave through one shared exit. HDMA runs on each line while it waits on TIMEUP.
;
; The backdrop shows three bands: the frame's colour above line 100, the sound program's count
; down to line 160, and the pad below.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame       = $00               ; word: frames counted by the NMI handler
FrameDone   = $02               ; set by the NMI handler, cleared by the main loop
Command     = $04               ; the last command sent to the sound program
Echoes      = $05               ; what the sound program counted, from port 1
Pad         = $06               ; word: the first pad, as auto-read
LatchedLine = $08               ; word: where the wait for line 160 ended
LatchedDot  = $0A
Exits       = $0C               ; word: counted by the shared exit
Colour      = $0E               ; word
VblankWaits = $10               ; word: RDNMI polls before NMI was on
Passes      = $12               ; word: main loop passes
Seen        = $14               ; word: how each routine found the one before it
NmiFrom     = $16               ; word: where the first NMI came, 1 when right after LateNmiAt
UploadDot   = $18               ; where the beam was when the sound program had been sent
Table       = $0200             ; 64 words that the main loop moves and the NMI handler copies out
TableEnd    = $0280

Header "POLLING LOOPS        "

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $8F ; forced blank
  lda #$FF
  sta $4201                     ; lets $2137 latch the counters
  rep #$20
  ldx #TableEnd - 2
@clear:
  stz $00,x
  dex
  dex
  bpl @clear
  ldx #TableEnd - Table - 2
@seed:
  txa
  asl
  asl
  sta Table,x
  dex
  dex
  bpl @seed

  ; Two vertical blanks by RDNMI, whose flag rises with NMI off as well.
  sep #$20
  lda $4210
  ldy #$0002
@vblank:
  rep #$20
  inc VblankWaits
  sep #$20
  lda $4210
  bpl @vblank
  dey
  bne @vblank

  jsr UploadSound

  lda #$0F
  sta $2100
  ldx #100
  stx $4209                     ; TIMEUP rises at line 100
  stz $4370                     ; HDMA down to that line: one byte a line, from Gradient,
  lda #$32
  sta $4371                     ; to COLDATA, which nothing shows
  ldx #Gradient
  stx $4372
  stz $4374
@display:
  lda $4212                     ; the next vertical blank by HVBJOY, which leaves RDNMI's flag up
  bmi @display
@late:
  lda $4212
  bpl @late
  lda #$A1
  sta $4200                     ; NMI, the line IRQ (masked) and the pads' auto-read: with the
  nop                           ; flag up, NMI comes after the next instruction
LateNmiAt:

MainLoop:
  AwaitFrame FrameDone
  lda #$80
  sta $420C                     ; HDMA from the next frame's first line
  lda $4211                     ; drops what rose last frame

  rep #$30
  inc Passes
  jsl MoveTable                 ; from 16-bit code
  sep #$20
  jsl MixPad                    ; from code with an 8-bit A
  sep #$30
  jsl CountCommand              ; from 8-bit code
  rep #$10

  ; TIMEUP: the beam at line 100.
@timeup:
  lda $4211
  bpl @timeup
  stz $420C
  stz $2121
  lda Echoes
  asl
  asl
  sta $2122
  lda #$7C
  sta $2122

  ; The latched counters: the beam at line 160 or below.
@latch:
  lda $2137
  lda $213F                     ; resets the counters' byte order
  lda $213C
  sta LatchedDot
  ReadLatchedCounter $213D
  sta LatchedLine
  cmp #160
  sep #$20
  bcc @latch
  stz $2121
  lda Pad + 1
  sta $2122
  lda Pad
  and #$7F
  sta $2122

  ; The latched vertical counter alone: the beam at line 176 or below.
@line:
  lda $2137
  lda $213F
  lda $213D
  cmp #176
  bcc @line

  ; HVBJOY: the start of vertical blank, which the NMI handler may already have seen to.
@vblank:
  lda $4212
  bpl @vblank
  jmp MainLoop

; Sends the sound program through the IPL's handshake and starts it.
UploadSound:
  php
  sep #$20
  rep #$10
  ldx #$BBAA
@ready:
  cpx $2140
  bne @ready
  ldx #$0200
  stx $2142
  StartSoundUpload
  ldy #$0000
@byte:
  rep #$20                      ; waits longer before some bytes than before others, so that the
  tya                           ; loader's answers come at every phase against the passes
  and #$0007
  tax
  sep #$20
@delay:
  dex
  bpl @delay
  lda SoundProgram,y
  sta $2141
  tya
  sta $2140
@taken:
  cmp $2140
  bne @taken
  iny
  cpy #SoundUpload
  bne @byte
  ldx #$0200
  stx $2142
  stz $2141
  tya
  inc
  inc
  sta $2140
@running:
  cmp $2140
  bne @running
  sta Command
  lda $2137                     ; a pass more or less in any wait of the upload moves this
  lda $213F
  lda $213C
  sta UploadDot
  plp
  rts

; Echoes each new command from port 0 back to port 0, after counting it into port 1. What the
; upload sends after it, the bytes that follow in the image, lands past it and is never run: it
; makes hundreds of waits for the loader's answer.
SoundUpload = 640
SoundProgram:
  .byte $8F, $00, $10           ; $0200 mov $10,#$00
  .byte $8F, $00, $11           ; $0203 mov $11,#$00
  .byte $E4, $F4                ; $0206 mov a,$F4
  .byte $64, $10                ; $0208 cmp a,$10
  .byte $F0, $FA                ; $020A beq $0206
  .byte $C4, $10                ; $020C mov $10,a
  .byte $AB, $11                ; $020E inc $11
  .byte $E4, $11                ; $0210 mov a,$11
  .byte $C4, $F5                ; $0212 mov $F5,a
  .byte $E4, $10                ; $0214 mov a,$10
  .byte $C4, $F4                ; $0216 mov $F4,a
  .byte $2F, $EC                ; $0218 bra $0206
SoundProgramEnd:

; A fixed colour for each of the first 100 lines, then the end of the table.
Gradient:
  .byte $80 | 100
.repeat 100, line
  .byte $20 | (line / 4)
.endrepeat
  .byte 0

; Three routines that set their own widths and leave through Leave, which restores the caller's.
MoveTable:
  php
  rep #$30
  ldx #TableEnd - Table - 2
@move:
  lda Table,x
  clc
  adc Frame
  eor Seen
  sta Table,x
  dex
  dex
  bpl @move
  lda Frame
  asl
  asl
  asl
  asl
  asl
  sta Colour
  sta Seen
  jmp Leave

MixPad:
  php
  sep #$20
  rep #$10
  ldx #$0000
  lda Pad
  eor Echoes
@mix:
  eor Table,x
  inx
  cpx #$0010
  bne @mix
  sta Seen
  jmp Leave

CountCommand:
  php
  sep #$30
  ldx Command
  txa
  clc
  adc Seen
  sta Seen + 1
  ldy #$04
@spin:
  lsr Seen + 1
  dey
  bne @spin
  jmp Leave

Leave:
  jsl CountExit
  plp
  rtl

CountExit:
  php
  rep #$20
  inc Exits
  plp
  rtl

Nmi:
  rep #$30
  pha
  lda NmiFrom
  bne @placed
  lda 4,s                       ; the address that the NMI returns to
  sec
  sbc #LateNmiAt - 1
  sta NmiFrom
@placed:
  phx
  phy
  phd
  phb
  lda #$0000
  tcd
  sep #$20
  pha
  plb
  lda $4210
  rep #$20
  inc Frame

  ; HVBJOY: the pads once auto-read is done, which it is not yet. The wait reads a byte on odd
  ; frames and a word on even ones, RDIO beside HVBJOY.
  sep #$20
  lda Frame
  lsr
  bcc PadByWord
  ReadPadAfterAutoRead Pad
  bra PadRead
PadByWord:
  rep #$20
@busy:
  lda $4212
  lsr
  bcs @busy
  lda $4218
  sta Pad
PadRead:

  ; The colour for the top band, and the table into video memory.
  sep #$20
  stz $2121
  lda Colour
  sta $2122
  lda Colour + 1
  and #$7F
  sta $2122
  lda #$80
  sta $2115
  rep #$20
  lda #$1000
  sta $2116
  ldx #$0000
@copy:
  lda Table,x
  sta $2118
  inx
  inx
  cpx #TableEnd - Table
  bne @copy

  ; A command to the sound program, and its answer.
  sep #$20
  lda Command
  inc
  sta Command
  sta $2140
@answer:
  cmp $2140
  bne @answer
  lda $2141
  sta Echoes

  lda #$01
  sta FrameDone

  LeaveHandler

Ignore:
  rti
