; A cartridge written as a C compiler and its library would have it, where the game hands its
; functions to the library as arguments. The compiler pushes a long function pointer as two words,
; its bank first, by PEA or from the accumulator, and a near one as one word; the library reads
; them by stack-relative addresses or through a frame that it makes its direct page, and keeps them
; in work RAM: the vertical-blank callback, each object type's init and update functions, a timer's
; function, and a near handler for the pad. It calls a long one by copying it to a direct-page slot
; and calling a stub that jumps through the slot, so that the function returns by RTL; the NMI
; handler has a slot and a stub of its own. No instruction calls the game's functions and no table
; names them; some follow another function's RTL, some a string or a table. One object type's
; update is a switch, which the compiler turned into a jump table.
;
; The library lies in bank $00, the object types in bank $01, the timers and the vertical-blank
; callbacks in bank $02. The data bank is 0 throughout. The backdrop's colour is the checksum.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame       = $00               ; word: frames counted by the NMI handler
FrameDone   = $02               ; word: set by the NMI handler, cleared by the main loop
VblankFn    = $04               ; long: the vertical-blank callback
Pad         = $08               ; word: the first pad, as auto-read
PadFn       = $0A               ; word: the near pad handler
Slot        = $0C               ; long: what CallSlot jumps through
NmiSlot     = $10               ; long: what CallNmiSlot jumps through
TimerLeft   = $14               ; word: frames until the timer's function runs, 0 when unarmed
TimerFn     = $16               ; long: the timer's function
Checksum    = $1A               ; word: what the callbacks work out
Vblanks     = $1C               ; word: vertical-blank callbacks run
Timers      = $1E               ; word: timers expired
Inits       = $20               ; word: objects initialised
Updates     = $22               ; 3 words: updates run, by type
Current     = $28               ; word: the object being handled, an index into the object tables
Spawned     = $2A               ; word: objects made so far
Presses     = $2C               ; word: frames with a button down, counted by the pad handler
TitleLength = $2E               ; word: what strlen found
TypeInit    = $0100             ; 4 longs, a word apart from each other's bank: by type
TypeUpdate  = $0110
ObjType     = $0200             ; 8 words each
ObjState    = $0210
ObjX        = $0220
ObjEnd      = $0230

Objects     = 8

PadLeft     = $0200
PadRight    = $0100
PadA        = $0080

Header "CALLBACKS IN C       "

; after(frames, fn), as the compiler calls it: the function's address pushed from the accumulator,
; then its bank, then the count, and the stack put back by TCS.
.macro CallAfter frames, fn
  lda #.loword(fn)
  pha
  lda #^fn
  pha
  lda #frames
  pha
  jsl After
  tsc
  clc
  adc #6
  tcs
.endmacro

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords $00, ObjEnd

  ; setVblankCallback(count_frame);
  pea ^CountFrame
  pea .loword(CountFrame)
  jsl SetVblankCallback
  plx
  plx

  ; register_type(WALKER, walker_init, walker_update);
  pea ^UpdateWalker
  pea .loword(UpdateWalker)
  pea ^InitWalker
  pea .loword(InitWalker)
  pea 0
  jsl RegisterType
  tsc
  clc
  adc #10
  tcs

  ; register_type(FLYER, flyer_init, flyer_update);
  lda #^UpdateFlyer
  pha
  lda #.loword(UpdateFlyer)
  pha
  lda #^InitFlyer
  pha
  lda #.loword(InitFlyer)
  pha
  lda #1
  pha
  jsl RegisterType
  tsc
  clc
  adc #10
  tcs

  ; register_type(BLINKER, blinker_init, blinker_update);
  pea ^UpdateBlinker
  pea .loword(UpdateBlinker)
  pea ^InitBlinker
  pea .loword(InitBlinker)
  pea 2
  jsl RegisterType
  tsc
  clc
  adc #10
  tcs

  ; for (i = 0; i < OBJECTS; ++i) spawn(kinds[i]);
  ldx #0
@spawn:
  phx
  lda Kinds,x
  pha
  jsr Spawn
  pla
  plx
  inx
  inx
  cpx #Objects * 2
  bcc @spawn

  ; set_pad_handler(on_pad); title_length = strlen(title);
  pea PadReact
  jsr SetPadHandler
  plx
  pea Title
  jsr StrLen
  plx
  sta TitleLength

  ; after(20, first_timer);
  CallAfter 20, FirstTimer

  EnableNmi

MainLoop:
  AwaitFrame FrameDone
  sep #$20
  ReadPadAfterAutoRead Pad
  ldx #0
  jsr (PadFn,x)
  jsr TickTimer
  jsr UpdateObjects
  ShowAsBackdrop Checksum
  bra MainLoop

Kinds:
  .word 0, 1, 2, 0, 1, 2, 1, 0

; Counts the timer down and calls its function when it runs out, once.
TickTimer:
  lda TimerLeft
  beq @idle
  dec TimerLeft
  bne @idle
  lda TimerFn
  sta Slot
  lda TimerFn + 2
  sta Slot + 2
  jsl CallSlot
@idle:
  rts

; Calls each object's update through its type's pointer, with Current naming the object.
UpdateObjects:
  ldx #0
@each:
  stx Current
  lda ObjType,x
  asl
  asl
  tay
  lda TypeUpdate,y
  sta Slot
  lda TypeUpdate + 2,y
  sta Slot + 2
  jsl CallSlot
  ldx Current
  inx
  inx
  cpx #Objects * 2
  bcc @each
  rts

; spawn(type): the next object gets the type and its init runs.
Spawn:
  lda Spawned
  asl
  tax
  stx Current
  lda 3,s
  sta ObjType,x
  asl
  asl
  tay
  lda TypeInit,y
  sta Slot
  lda TypeInit + 2,y
  sta Slot + 2
  jsl CallSlot
  inc Spawned
  rts

; The long call through a slot: the function returns by RTL to the caller of the stub.
CallSlot:
  jml [Slot]

; setVblankCallback(fn)
SetVblankCallback:
  lda 4,s
  sta VblankFn
  lda 6,s
  sta VblankFn + 2
  rtl

; register_type(type, init, update), through a frame on the stack.
RegisterType:
  phd
  tsc
  tcd
  lda 6                         ; type
  asl
  asl
  tax
  lda 8                         ; init
  sta a:TypeInit,x
  lda 10
  sta a:TypeInit + 2,x
  lda 12                        ; update
  sta a:TypeUpdate,x
  lda 14
  sta a:TypeUpdate + 2,x
  pld
  rtl

; after(frames, fn), where fn was pushed address first.
After:
  lda 4,s
  sta TimerLeft
  lda 6,s
  sta TimerFn + 2
  lda 8,s
  sta TimerFn
  rtl

; set_pad_handler(fn), a near pointer.
SetPadHandler:
  lda 3,s
  sta PadFn
  rts

; strlen(s)
StrLen:
  lda 3,s
  tax
  ldy #0
  sep #$20
@next:
  lda a:$0000,x
  beq @end
  inx
  iny
  bra @next
@end:
  rep #$20
  tya
  rts

Title:
  .byte "CALLBACKS", 0

; on_pad(): counts the frames with a button down.
PadReact:
  lda Pad
  beq @none
  inc Presses
@none:
  rts

; Calls the vertical-blank callback through a slot of its own, as the main loop may be using
; the other.
Nmi:
  EnterHandler
  rep #$20
  inc Frame
  lda #1
  sta FrameDone
  lda VblankFn
  sta NmiSlot
  lda VblankFn + 2
  sta NmiSlot + 2
  jsl CallNmiSlot
  LeaveHandler

CallNmiSlot:
  jml [NmiSlot]

Ignore:
  rti

; The object types, each object's index in Current.
.segment "OBJECTS"
InitWalker:
  ldx Current
  stz ObjState,x
  lda #$40
  sta ObjX,x
  inc Inits
  rtl

; switch (state) { case STAND: ... case LEFT: ... case RIGHT: ... case JUMP: ... }
UpdateWalker:
  inc Updates
  ldx Current
  lda ObjState,x
  asl
  tax
  jmp (.loword(WalkerStates),x)

WalkStand:
  ldx Current
  lda Pad
  bit #PadLeft
  bne @left
  bit #PadRight
  beq WalkDone
  lda #2
  bra WalkTo
@left:
  lda #1
  bra WalkTo

WalkLeft:
  ldx Current
  dec ObjX,x
  lda ObjX,x
  cmp #$08
  bcs WalkDone
  lda #2
  bra WalkTo

WalkRight:
  ldx Current
  inc ObjX,x
  lda Pad
  bit #PadA
  bne @jump
  lda ObjX,x
  cmp #$F0
  bcc WalkDone
  lda #1
  bra WalkTo
@jump:
  lda #3
  bra WalkTo

WalkJump:
  ldx Current
  lda ObjX,x
  clc
  adc #2
  sta ObjX,x
  lda #0
WalkTo:
  sta ObjState,x
WalkDone:
  lda ObjX,x
  clc
  adc Checksum
  sta Checksum
  rtl

WalkerStates:
  .addr WalkStand, WalkLeft, WalkRight, WalkJump

InitFlyer:
  ldx Current
  lda #1
  sta ObjState,x                ; its speed
  txa
  asl
  asl
  asl
  asl
  sta ObjX,x
  inc Inits
  rtl

UpdateFlyer:
  inc Updates + 2
  ldx Current
  lda ObjX,x
  clc
  adc ObjState,x
  sta ObjX,x
  cmp #$E0
  bcc @keep
  lda #0
  sec
  sbc ObjState,x
  sta ObjState,x
@keep:
  lda ObjX,x
  eor Checksum
  sta Checksum
  rtl

InitBlinker:
  ldx Current
  lda #$00FF
  sta ObjState,x
  stz ObjX,x
  inc Inits
  rtl

UpdateBlinker:
  inc Updates + 4
  ldx Current
  lda ObjState,x
  eor #$00FF
  sta ObjState,x
  beq @off
  inc ObjX,x
@off:
  lda Checksum
  asl
  adc ObjX,x
  sta Checksum
  rtl

; The timers and the vertical-blank callbacks.
.segment "TIMERS"
CountFrame:
  inc Vblanks
  lda Checksum
  clc
  adc Frame
  sta Checksum
  rtl

MixFrame:
  inc Vblanks
  lda Checksum
  eor Pad
  clc
  adc #$3141
  sta Checksum
  rtl

; The first timer hands the vertical blank to another callback and sets a timer that sets itself
; again.
FirstTimer:
  inc Timers
  pea ^MixFrame
  pea .loword(MixFrame)
  jsl SetVblankCallback
  plx
  plx
  CallAfter 15, AgainTimer
  rtl

Expired:
  .byte "EXPIRED", 0

AgainTimer:
  inc Timers
  lda Checksum
  eor #$5A5A
  sta Checksum
  CallAfter 12, AgainTimer
  rtl
