; A cartridge shaped like a game built with a C library that talks to its sound driver through the
; APU ports a word at a time. Its boot code hands the loader in the sound CPU's ROM a small driver
; by the usual handshake, writing the address and the command as words to both pairs of ports and
; waiting for each answer by reading the ports as a word or as a byte, and then starts the driver.
; Each frame the main loop sends the driver a command with a sequence number in one word and polls
; the ports as a word until the driver echoes the number beside the sum it keeps of the commands;
; the NMI handler counts the frame, reads what the driver last worked out and colours the backdrop
; with it meanwhile.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame     = $00                 ; word: frames counted by the NMI handler
Sent      = $02                 ; word: commands sent, the last one's sequence number
Echoes    = $04                 ; word: echoes seen
Agreed    = $06                 ; word: echoes whose sum is the one the main loop worked out
Last      = $08                 ; word: the sum that the driver echoed last
Sum       = $0A                 ; word: the sum of the commands sent, as a byte
Command   = $0C                 ; word: the last command
NmiValue  = $0E                 ; word: what the NMI handler read on port 3
Uploaded  = $10                 ; word: bytes the loader took
; The library's pseudo-registers, in the direct page.
r0        = $20                 ; long: the source of an upload
r1        = $24                 ; word: its length
r2        = $26                 ; word: where it goes in the sound CPU's memory
r3        = $28                 ; word: scratch

Header "APU WORD PORTS       "

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $8F ; forced blank
  ClearWords $0000, $0030

  ; spc_load(SoundDriver, sizeof SoundDriver, $0300), as the library's callers set it up.
  lda #.loword(SoundDriver)
  sta r0
  lda #.hiword(SoundDriver)
  sta r0 + 2
  lda #SoundDriverEnd - SoundDriver
  sta r1
  lda #$0300
  sta r2
  jsl SpcLoad

  sep #$20
  lda #$0F
  sta $2100
  lda #$81
  sta $4200                     ; NMI and the pads' auto-read

MainLoop:
  rep #$30
  lda Frame
@frame:
  cmp Frame                     ; until the NMI handler has counted a frame
  beq @frame
  jsl SpcCommand
  jmp MainLoop

; Sends the next command, the sequence number on port 1 and the command on port 0 in one word, and
; waits for the driver to echo the number on port 2 beside its sum on port 3.
SpcCommand:
  php
  rep #$30
  inc Sent
  lda Sent
  asl
  asl
  clc
  adc Sent
  adc #$0003
  and #$00FF
  sta Command                   ; five times the number, and three
  clc
  adc Sum
  and #$00FF
  sta Sum
  lda Sent
  and #$00FF
  sta r3
  xba
  ora Command
  sta $2140                     ; port 0 and then port 1
@echo:
  lda $2142                     ; port 2 and port 3
  and #$00FF
  cmp r3
  bne @echo
  inc Echoes
  lda $2142
  xba
  and #$00FF
  sta Last
  cmp Sum
  bne @done
  inc Agreed
@done:
  plp
  rtl

; Hands r1 bytes from the long pointer r0 to the loader, to go at r2, and starts them there.
SpcLoad:
  php
  rep #$30
  lda #$BBAA
@ready:
  cmp $2140                     ; the loader is up: $AA on port 0, $BB on port 1
  bne @ready
  lda r2
  sta $2142                     ; the address, on ports 2 and 3
  lda #$01CC                    ; $CC, and a transfer to follow
  sta $2140
@started:
  lda $2140
  and #$00FF
  cmp #$00CC
  bne @started
  ldx #$0000
  txy
@byte:
  lda [r0],y
  xba
  and #$FF00
  sta r3
  txa
  and #$00FF
  ora r3
  sta $2140                     ; the count on port 0, the byte on port 1
  sep #$20
  txa
@taken:
  cmp $2140                     ; the count, echoed
  bne @taken
  rep #$20
  inc Uploaded
  inx
  iny
  cpy r1
  bne @byte
  lda r2
  sta $2142                     ; where to start
  txa
  inc
  inc
  and #$00FF                    ; the count and two, and no transfer: the loader jumps
  sta r3
  sta $2140
@running:
  lda $2140
  and #$00FF
  cmp r3
  bne @running
  plp
  rtl

; The driver, at $0300. It waits for a new sequence number on port 1, counts it, adds the command
; on port 0 to its sum, and answers with the sum on port 3 and then the number on port 2. The
; table after it goes up with it and is never run.
SoundDriver:
  .byte $8F, $00, $10           ; $0300 mov $10,#$00     the last number seen
  .byte $8F, $00, $11           ; $0303 mov $11,#$00     commands counted
  .byte $8F, $00, $12           ; $0306 mov $12,#$00     the sum
  .byte $E4, $F5                ; $0309 mov a,$F5
  .byte $64, $10                ; $030B cmp a,$10
  .byte $F0, $FA                ; $030D beq $0309
  .byte $C4, $10                ; $030F mov $10,a
  .byte $AB, $11                ; $0311 inc $11
  .byte $E4, $F4                ; $0313 mov a,$F4
  .byte $60                     ; $0315 clrc
  .byte $84, $12                ; $0316 adc a,$12
  .byte $C4, $12                ; $0318 mov $12,a
  .byte $C4, $F7                ; $031A mov $F7,a
  .byte $E4, $10                ; $031C mov a,$10
  .byte $C4, $F6                ; $031E mov $F6,a
  .byte $2F, $E7                ; $0320 bra $0309
.repeat 150, i
  .byte (i * 37 + 11) & $FF
.endrepeat
SoundDriverEnd:

Nmi:
  EnterHandler
  rep #$20
  inc Frame
  sep #$20
  lda $2143                     ; the driver's sum, whatever it has answered so far
  sta NmiValue
  stz $2121
  asl
  sta $2122
  lda Frame
  and #$1F
  sta $2122
  LeaveHandler

Ignore:
  rti
