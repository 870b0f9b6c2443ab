; A cartridge as a C compiler builds a game when it passes a function's last argument and its
; result in registers: a word in the accumulator, a long pointer as its address in the accumulator
; and its bank in X; the other arguments are pushed, and the caller drops them. Function pointers
; travel in those registers. `pick_state(n)` and `pick_effect(n)` are switches whose cases each
; load a handler's address and bank and return; the main loop stores what pick_state returned to
; a direct-page slot, compares it with one handler, and calls through the slot by `JML [slot]`,
; and hands what pick_effect returned to `apply`, which passes it on to a routine that pushes it
; and returns into it. The library's setters, `set_nmi(fn)`, `set_vblank(fn)`, `set_timer(frames,
; fn)` and `on_button(mask, fn)`, take the handler the same way and pass it on to `add_hook`,
; which keeps it in a table in work RAM; the NMI handler, reached from the vector through the
; pointer that set_nmi stored, walks that table and calls each handler that is due through a slot
; of its own. No instruction calls a handler and no table in ROM names one; some follow a string
; or a table.
;
; The library and the main loop lie in bank $00, the states and the NMI handler in bank $01, the
; effects, the timers and the buttons' handlers in bank $02. The data bank is 0 throughout. The
; backdrop's colour is the checksum.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame       = $00               ; word: frames counted by the NMI handler
FrameDone   = $02               ; word: set by the NMI handler, cleared by the main loop
Pad         = $04               ; word: the first pad, as auto-read
Slot        = $06               ; long: what CallSlot jumps through
NmiSlot     = $0A               ; long: what CallNmiSlot jumps through
NmiHook     = $0E               ; long: the NMI handler, which the vector's jump goes through
State       = $12               ; word: the state that the main loop runs
Loops       = $14               ; word: frames that the main loop handled
Vblanks     = $16               ; word: vertical-blank hooks run
Timers      = $18               ; word: timers expired
PressesA    = $1A               ; word: frames with A down, counted by its button's hook
PressesB    = $1C               ; word: the same for B
TitleFrames = $1E               ; word: loops spent on the title
PlayFrames  = $20               ; word: loops spent playing
PauseFrames = $22               ; word: loops spent paused
PausedSeen  = $24               ; word: loops whose state handler the main loop found to be pause's
StateTime   = $26               ; word: loops spent in the state since it was entered
Effects     = $28               ; 3 words: flashes, shakes and spins
Applies     = $2E               ; word: effects applied
Checksum    = $30               ; word: what the states and the effects work out
Walk        = $32               ; word: the hook that the NMI handler is at
Arg         = $34               ; word: add_hook's argument, which the setters leave here
FnIn        = $36               ; long: add_hook's function while it looks for a free entry
Hooks       = $0100             ; 8 entries: the function's address and bank, the kind, the argument
HooksEnd    = $0140

HookFn      = 0
HookBank    = 2
HookKind    = 4
HookArg     = 6
HookSize    = 8

KindVblank  = 1
KindTimer   = 2
KindButton  = 3

StTitle     = 0
StPlay      = 1
StPause     = 2

TitleLoops  = 10                ; loops on the title before play starts
PlayLoops   = 24                ; loops of play between pauses
PauseLoops  = 6                 ; loops that a pause lasts

PadA        = $0080
PadB        = $8000

Header "POINTERS IN REGISTERS"

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords $00, HooksEnd

  ; set_nmi(on_nmi);
  lda #.loword(OnNmi)
  ldx #^OnNmi
  jsl SetNmi

  ; set_vblank(count_vblank);
  lda #.loword(CountVblank)
  ldx #^CountVblank
  jsl SetVblank

  ; set_timer(20, first_timer);
  pea 20
  lda #.loword(FirstTimer)
  ldx #^FirstTimer
  jsl SetTimer
  ply

  ; on_button(PAD_A, pressed_a); on_button(PAD_B, pressed_b);
  pea PadA
  lda #.loword(PressedA)
  ldx #^PressedA
  jsl OnButton
  ply
  pea PadB
  lda #.loword(PressedB)
  ldx #^PressedB
  jsl OnButton
  ply

  EnableNmi

MainLoop:
  AwaitFrame FrameDone
  inc Loops

  ; handler = pick_state(state);
  lda State
  jsl PickState
  sta Slot
  stx Slot + 2
  ; if (handler == state_pause) ++paused_seen;
  cmp #.loword(StatePause)
  bne @not_paused
  cpx #^StatePause
  bne @not_paused
  inc PausedSeen
@not_paused:
  ; state = handler();
  jsl CallSlot
  sta State

  ; apply(pick_effect(loops & 3));
  lda Loops
  and #3
  jsl PickEffect
  jsl Apply

  ShowAsBackdrop Checksum
  bra MainLoop

; The long call through a slot: the function returns by RTL to the caller of the stub.
CallSlot:
  jml [Slot]

; handler_t pick_state(int n)
PickState:
  cmp #StPlay
  beq @play
  cmp #StPause
  beq @pause
  lda #.loword(StateTitle)
  ldx #^StateTitle
  rtl
@play:
  lda #.loword(StatePlay)
  ldx #^StatePlay
  rtl
@pause:
  lda #.loword(StatePause)
  ldx #^StatePause
  rtl

; effect_t pick_effect(int n), as a switch that shares its return.
PickEffect:
  cmp #1
  beq @shake
  cmp #3
  beq @spin
  lda #.loword(EffectFlash)
  ldx #^EffectFlash
  bra @done
@shake:
  lda #.loword(EffectShake)
  ldx #^EffectShake
  bra @done
@spin:
  lda #.loword(EffectSpin)
  ldx #^EffectSpin
@done:
  rtl

; apply(fn): counts the effect and passes it on.
Apply:
  inc Applies
  jsl CallAX
  rtl

; Calls the function in A and X: pushes its bank and its address less one and returns into it,
; so that its RTL returns to whoever called this.
CallAX:
  sep #$10
  phx
  rep #$10
  dec a
  pha
  rtl

; set_nmi(fn)
SetNmi:
  sta NmiHook
  stx NmiHook + 2
  rtl

; set_vblank(fn)
SetVblank:
  stz Arg
  ldy #KindVblank
  jmp AddHook

; set_timer(frames, fn)
SetTimer:
  pha
  lda 6,s                       ; frames
  sta Arg
  pla
  ldy #KindTimer
  jmp AddHook

; on_button(mask, fn)
OnButton:
  pha
  lda 6,s                       ; mask
  sta Arg
  pla
  ldy #KindButton
  jmp AddHook

; add_hook(kind, arg, fn), with the kind in Y and the argument in Arg: into the first free entry,
; or nowhere when the table is full.
AddHook:
  sta FnIn
  stx FnIn + 2
  ldx #0
@find:
  lda Hooks + HookKind,x
  beq @free
  txa
  clc
  adc #HookSize
  tax
  cpx #HooksEnd - Hooks
  bcc @find
  rtl
@free:
  tya
  sta Hooks + HookKind,x
  lda Arg
  sta Hooks + HookArg,x
  lda FnIn
  sta Hooks + HookFn,x
  lda FnIn + 2
  sta Hooks + HookBank,x
  rtl

; The vector's NMI goes wherever set_nmi said.
Nmi:
  jml [NmiHook]

Ignore:
  rti

.segment "FIELD"
Title:
  .byte "PRESS START", 0

; int state_title(void)
StateTitle:
  inc TitleFrames
  lda TitleFrames
  cmp #TitleLoops
  bcc @stay
  lda #StPlay
  rtl
@stay:
  lda #StTitle
  rtl

; int state_pause(void)
StatePause:
  inc PauseFrames
  inc StateTime
  lda StateTime
  cmp #PauseLoops
  bcc @stay
  stz StateTime
  lda #StPlay
  rtl
@stay:
  lda #StPause
  rtl

; The step of the play's score, by the loop's place in the play.
Steps:
  .word 3, 1, 4, 1, 5, 9, 2, 6

; int state_play(void)
StatePlay:
  inc PlayFrames
  lda StateTime
  and #7
  asl
  tax
  lda f:Steps,x
  clc
  adc Checksum
  sta Checksum
  inc StateTime
  lda StateTime
  cmp #PlayLoops
  bcc @stay
  stz StateTime
  lda #StPause
  rtl
@stay:
  lda #StPlay
  rtl

; The NMI handler: counts the frame, reads the pad, and calls each hook that is due through a
; slot of its own, as the main loop may be using the other.
OnNmi:
  EnterHandler
  ReadPadAfterAutoRead Pad
  inc Frame
  ldx #0
@walk:
  stx Walk
  lda Hooks + HookKind,x
  beq @next
  cmp #KindVblank
  beq @call
  cmp #KindTimer
  bne @button
  dec Hooks + HookArg,x
  bne @next
  stz Hooks + HookKind,x        ; a timer runs once
  bra @call
@button:
  lda Hooks + HookArg,x
  and Pad
  beq @next
@call:
  lda Hooks + HookFn,x
  sta NmiSlot
  lda Hooks + HookBank,x
  sta NmiSlot + 2
  jsl CallNmiSlot
  ldx Walk
@next:
  txa
  clc
  adc #HookSize
  tax
  cpx #HooksEnd - Hooks
  bcc @walk
  lda #1
  sta FrameDone
  LeaveHandler

CallNmiSlot:
  jml [NmiSlot]

; void shake(void)
EffectShake:
  inc Effects + 2
  lda Checksum
  eor Loops
  sta Checksum
  rtl

.segment "EFFECTS"
; void flash(void)
EffectFlash:
  inc Effects
  lda Checksum
  clc
  adc #$0101
  sta Checksum
  rtl

; The spin's turns, one after another.
Turns:
  .word 0, 45, 90, 135

; void spin(void)
EffectSpin:
  inc Effects + 4
  lda Effects + 4
  and #3
  asl
  tax
  lda Checksum
  asl
  clc
  adc f:Turns,x
  sta Checksum
  rtl

; void count_vblank(void)
CountVblank:
  inc Vblanks
  rtl

; void repeat(fn): runs fn again in 15 frames.
Repeat:
  pea 15
  jsl SetTimer
  ply
  rtl

; void first_timer(void): sets the timer that sets itself again.
FirstTimer:
  inc Timers
  lda #.loword(AgainTimer)
  ldx #^AgainTimer
  jml Repeat

Expired:
  .byte "EXPIRED", 0

; void again_timer(void)
AgainTimer:
  inc Timers
  lda #.loword(AgainTimer)
  ldx #^AgainTimer
  jml Repeat

; void pressed_a(void)
PressedA:
  inc PressesA
  rtl

Pressed:
  .byte "PRESSED", 0

; void pressed_b(void)
PressedB:
  inc PressesB
  rtl
