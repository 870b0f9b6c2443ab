; A cartridge whose game reaches a small resident kernel by software interrupts, as games built
; around a monitor of their maker's do. Game code asks for a service by COP, the service's number
; its signature byte: the handler saves the caller's registers, makes its frame on the stack the
; direct page, finds the signature through the return address that COP pushed, and picks the
; service from a jump table in ROM by JSR (table,X). A service answers by writing the copies of the
; caller's registers in that frame: the accumulator, Y, and the carry of the status that RTI pulls,
; which says that a request was refused. RTI puts the caller's widths back, whatever the service
; ran with. Checkpoints left in the game are BRKs, whose handler logs their signature, read by a
; pointer on the stack through the caller's bank.
;
; The boot runs its first steps in emulation mode, on the stack in page 1, and asks there once for
; the service that sets up the kernel, through the emulation mode's vector; then it goes native
; and probes for a service that the kernel lacks. The NMI handler reads the pad through a service,
; sometimes while the main loop's long service runs. The main loop asks for services from routines
; that run with 8- and 16-bit registers, one routine from both, and from the second bank.
;
; The backdrop's colour is the score.
.p816
.smart
.include "native.inc"

; The services, by their signature.
ServiceAddScore = $00
ServiceMultiply = $01
ServiceRandom   = $02
ServicePost     = $03
ServiceReadPad  = $04
ServiceTake     = $05
ServiceChecksum = $06
ServiceNone     = $40           ; what the boot probes for
ServiceBoot     = $5A           ; in emulation mode, the only one there

; Checkpoints, by their signature.
CheckMainLoop   = $01
CheckFarWork    = $02

; Work RAM in bank $00. What the boot's service sets up lies apart, as the native reset clears the
; rest.
BootPointer   = $F0             ; word: where the boot's signature lies
BootSignature = $0300           ; byte: the signature that the boot's service read
BootStack     = $0301           ; byte: the stack pointer as that service found it
Booted        = $0302           ; byte: set by that service
Seed          = $0304           ; word: the random numbers' state, from the boot's service on

Frame      = $0200              ; word: NMIs taken
Calls      = $0202              ; word: services asked for by COP
Breaks     = $0204              ; word: checkpoints passed
Seen       = $0206              ; word: the signatures of those passed, or'ed together
Pad        = $0208              ; word: the first pad, as the NMI's service read it
Score      = $020A              ; word: what the score service added up
Position   = $020C              ; word: moved by the pad
Count      = $020E              ; word: events in the queue
Head       = $0210              ; word: where the oldest event lies in it, in bytes
Refused    = $0212              ; word: events that the queue had no room for
Taken      = $0214              ; word: events taken from the queue
Unknown    = $0216              ; word: asks for services that the kernel does not have
Probed     = $0218              ; word: 1 once the boot's probe was refused
NmiReads   = $021A              ; word: pads that the NMI's service read
Spawned    = $021C              ; word: calls of Spawn, counted in the caller's width
FarCalls   = $021E              ; word: services asked for from the second bank
Product    = $0220              ; word: the last product
Sum        = $0222              ; word: the last checksum
Depth      = $0224              ; word: services running, one inside another
MidService = $0226              ; word: NMIs that came while a service ran
Queue      = $0240              ; 8 words: the events, a ring
QueueEnd   = $0250
WorkEnd    = $0260

; The COP handler's frame, on the stack and the direct page alike: its pointer to the signature,
; what it saved, and what COP pushed.
Locals     = 3
Signature  = 1                  ; long
SavedB     = 4
SavedD     = 5
SavedY     = 7
SavedX     = 9
SavedA     = 11
SavedP     = 13
SavedPc    = 14
SavedK     = 16

FlagC      = $01
FlagM      = $20

Header "KERNEL SERVICES      ", , Kernel, Checkpoint, BootCop

; --- Bank $00 ------------------------------------------------------------------------------------
.segment "CODE"
.a8
.i8
Reset:
  sei
  cld
  ldx #$FF
  txs                           ; the stack in page 1
  lda #$8F
  sta $2100                     ; the screen off while the kernel starts
  cop ServiceBoot
  EnterNativeModeAndSetDisplay $0F
  ClearWords Frame, WorkEnd
  cop ServiceNone
  bcc @started
  inc Probed
@started:
  EnableNmi

MainLoop:
  AwaitNextFrame Frame
  jsr Steer
  sep #$30
  jsr Wander
  rep #$10
  jsr Tally
  rep #$20
  jsl FarWork
  ; The longest service: it still runs on some frames when the next NMI comes.
  lda Seed
  and #$0FFF
  inc
  tax
  cop ServiceChecksum
  sta Sum
  brk CheckMainLoop
AfterCheckpoint:
  bra MainLoop

; With 16-bit registers: the pad's directions move the position by three times their bits.
.a16
.i16
Steer:
  lda Pad
  xba
  and #$000F                    ; right, left, down and up
  ldx #3
  cop ServiceMultiply
  clc
  adc Position
  sta Position
  jsr Spawn
  rts

; With 8-bit registers: every fourth frame an event more, and every frame one taken, for the score.
.a8
.i8
Wander:
  lda Frame
  and #$03
  bne @take
  jsr Spawn
@take:
  cop ServiceTake
AfterTake:
  bcs @empty
  cop ServiceAddScore
@empty:
  rts

; With an 8-bit accumulator and 16-bit index registers: a product for the score.
.a8
.i16
Tally:
  lda Seed
  ldx Position
  cop ServiceMultiply
  cop ServiceAddScore
  rts

; Called with either width: queues a random event, and when the queue is full takes its oldest
; event for the score instead.
Spawn:
  cop ServiceRandom
  cop ServicePost
AfterPost:
  bcc @queued
  cop ServiceTake
  cop ServiceAddScore
@queued:
  inc Spawned
  rts

; --- The kernel ----------------------------------------------------------------------------------

; In emulation mode COP pushes the return address and the status, and no bank, in page 1. The only
; service there starts the kernel.
.a8
.i8
BootCop:
  pha
  phx
  tsx
  lda $0104,x                   ; past what was pushed here and the status: the return address
  sec
  sbc #1
  sta BootPointer
  lda $0105,x
  sbc #0
  sta BootPointer + 1
  lda (BootPointer)
  sta BootSignature
  stx BootStack
  lda #$E1
  sta Seed
  lda #$AC
  sta Seed + 1
  lda #1
  sta Booted
  plx
  pla
  rti

; In native mode COP pushes the bank too. The caller's registers, saved here, are the frame that
; the services answer in.
Kernel:
  PushRegisters
  tsc
  sec
  sbc #Locals
  tcs
  tcd                           ; the frame is the direct page
  phk
  plb                           ; the kernel's data bank
  lda SavedPc
  dec
  sta Signature
  sep #$20
  lda SavedK
  sta Signature + 2
  lda [Signature]
  rep #$20
  and #$00FF
  inc Calls
  cmp #(ServicesEnd - Services) / 2
  bcs @unknown
  asl
  tax
  inc Depth
  jsr (Services,x)
  rep #$30
  dec Depth
@leave:
  tsc
  clc
  adc #Locals
  tcs
  LeaveHandler
@unknown:
  inc Unknown
  jsr Refuse
  rep #$30
  bra @leave

Services:
  .addr AddScore, Multiply, Random, Post, ReadPad, Take, Checksum
ServicesEnd:

; The services run with 16-bit registers, the direct page on the frame and the data bank at 0.
.a16
.i16

; Adds the caller's accumulator to the score, and answers with the score.
AddScore:
  jsr CallersA
  clc
  adc Score
  sta Score
  sta SavedA
  rts

; The caller's accumulator: its low byte alone where the caller's is 8 bits.
CallersA:
  lda SavedP
  and #FlagM
  beq @word
  lda SavedA
  and #$00FF
  rts
@word:
  lda SavedA
  rts

; Answers with the product of the low bytes of the caller's accumulator and X.
Multiply:
  sep #$20
  lda SavedA
  sta $4202                     ; WRMPYA
  lda SavedX
  sta $4203                     ; WRMPYB, which starts it
  nop
  nop
  nop
  nop                           ; eight cycles until the product is there
  rep #$20
  lda $4216                     ; RDMPYL and RDMPYH
  sta Product
  sta SavedA
  rts

; Answers with the next random number: the seed times five, and a constant.
Random:
  lda Seed
  asl
  asl
  clc
  adc Seed
  adc #$3619
  sta Seed
  sta SavedA
  rts

; Queues the caller's accumulator, and answers in Y with the number queued; the caller's carry
; says when there was no room.
Post:
  lda Count
  cmp #(QueueEnd - Queue) / 2
  bcs @full
  asl
  clc
  adc Head
  and #QueueEnd - Queue - 1
  tax
  jsr CallersA
  sta Queue,x
  inc Count
  lda Count
  sta SavedY
  bra Accept
@full:
  inc Refused
  bra Refuse

; Answers with the oldest event, which leaves the queue; the caller's carry says when there was
; none.
Take:
  lda Count
  beq Refuse
  dec Count
  ldx Head
  lda Queue,x
  sta SavedA
  inc Taken
  txa
  inc
  inc
  and #QueueEnd - Queue - 1
  sta Head
  ; Goes on in Accept.

; Clears or sets the caller's carry, which its RTI pulls.
Accept:
  sep #$20
  lda SavedP
  and #<~FlagC
  sta SavedP
  rts
Refuse:
  sep #$20
  lda SavedP
  ora #FlagC
  sta SavedP
  rts

; Answers with the first pad, once the automatic read is done.
ReadPad:
  sep #$20
  ReadPadAfterAutoRead Pad
  sta SavedA
  inc NmiReads
  rts

; Answers with the sum of as many words from the start of the ROM as the caller's X says.
Checksum:
  lda #$0000
  ldx #$0000
  ldy SavedX
  beq @done
@add:
  clc
  adc $8000,x
  inx
  inx
  dey
  bne @add
@done:
  sta SavedA
  rts

; A checkpoint: the signature, read through the caller's bank, is logged.
.a8
.i8
Checkpoint:
  rep #$30
  pha
  phy
  phb
  lda 7,S                       ; past what was pushed here and the status: the return address
  dec
  pha
  sep #$20
  lda 11,S                      ; the caller's bank
  pha
  plb
  ldy #$0000
  lda (1,S),y
  rep #$20
  and #$00FF
  ora f:Seen
  sta f:Seen
  lda f:Breaks
  inc
  sta f:Breaks
  pla
  plb
  ply
  pla
  rti

; Reads the pad through the kernel. The main loop may be in the middle of a service.
Nmi:
  EnterHandler
  rep #$20
  inc Frame
  lda Depth
  beq @read
  inc MidService
@read:
  cop ServiceReadPad
AfterReadPad:
  ShowAsBackdrop Score
  LeaveHandler

Ignore:
  rti

; --- Bank $01 ------------------------------------------------------------------------------------
.segment "FAR"
.a16
.i16
; With 16-bit registers: the position counts for the score, from the second bank.
FarWork:
  lda Position
  cop ServiceAddScore
  inc FarCalls
  brk CheckFarWork
FarChecked:
  rtl
