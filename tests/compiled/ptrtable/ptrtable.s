; A cartridge laid out as a C compiler and its library lay out a game: the code in three banks,
; the const data in a fourth, where arrays of function pointers lie among the strings, the
; palettes and the level tables. Far pointers take four bytes (address, bank and a pad byte), near
; ones two, and some arrays hold only two or three of them. The code reaches an array as C does:
; its address goes into a pointer on the direct page as an immediate pair, or is pushed as an
; argument to a library function, the index is scaled into Y, and the entry is read by
; LDA [ptr],Y into a slot that a trampoline calls by JML [slot], or by JMP (slot) for a near one.
; Each actor in work RAM is a struct whose first member points at its kind's array of methods,
; copied from a template in ROM when the actors are spawned. Some handlers lie right after data.
;
; The NMI handler reads the first pad; the main loop waits for it, and then the timer picks the
; state's handler, the pad the action's, and every actor's methods run.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000: the direct page first.
Frame     = $00                 ; word: frames counted by the NMI
FrameDone = $02                 ; word: set by the NMI, cleared by the main loop
Pad       = $04                 ; word: the first pad, as auto-read
Timer     = $06                 ; word: counts 0 to 23 over and over; its eighths pick the state
Ptr       = $08                 ; long: the array that the code indexes
Slot      = $0C                 ; long: what CallSlot calls
Self      = $10                 ; word: the offset of the actor whose method runs
NearSlot  = $12                 ; word: what a near call goes to
Checksum  = $14                 ; word: what the handlers mixed
Loops     = $16                 ; word: frames that the main loop handled
States    = $20                 ; 3 words: calls of each state's handler
Actions   = $26                 ; 2 words: calls of each action
Updates   = $2A                 ; 3 words: updates of each kind of actor
Draws     = $30                 ; word: draws of any actor
Phases    = $32                 ; 3 words: calls of each of the blinker's phases
Actors    = $0200               ; 4 structs of ActorSize bytes
ActorSize = 8                   ; vtable (long and a pad byte), x, hits
ActorCount = 4
ActorsEnd = Actors + ActorSize * ActorCount

; Where a method lies in a kind's array of them.
MethodUpdate = 0
MethodDraw   = 4

; With a 16-bit accumulator: the far pointer at [Ptr],y goes into Slot, as the compiler copies one.
.macro LoadSlot
  CopyFarPointer Ptr, Slot
.endmacro

Header "POINTER TABLES IN C  "

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords $00, $40
  jsl SpawnActors
  EnableNmi

MainLoop:
  AwaitFrame FrameDone
  inc Loops
  jsr RunState
  jsr RunAction
  jsr RunActors
  ShowAsBackdrop Checksum
  jmp MainLoop

; state_handlers[timer / 8]()
RunState:
  lda Timer
  inc
  cmp #24
  bcc @keep
  lda #$0000
@keep:
  sta Timer
  lda #.loword(StateHandlers)
  sta Ptr
  lda #^StateHandlers
  sta Ptr + 2
  lda Timer
  lsr
  lsr
  lsr
  asl
  asl
  tay
  LoadSlot
  jsl CallSlot
  rts

; call_from_table(pad_actions, pressed(A)), the array handed over as an argument.
RunAction:
  pea ^PadActions
  pea .loword(PadActions)
  lda Pad
  and #$0080                    ; A
  beq @push
  lda #$0001
@push:
  pha
  jsl CallFromTable
  tsc
  clc
  adc #6
  tcs
  rts

; for each actor: actor->vtable->update(actor), and every other frame ->draw(actor).
RunActors:
  ldx #$0000
@each:
  stx Self
  lda #MethodUpdate
  jsr CallMethod
  lda Frame
  lsr
  bcc @next
  lda #MethodDraw
  jsr CallMethod
@next:
  lda Self
  clc
  adc #ActorSize
  tax
  cpx #ActorsEnd - Actors
  bcc @each
  rts

; Calls the method at offset A of the array that the actor at Self points at.
CallMethod:
  tay
  ldx Self
  lda Actors,x
  sta Ptr
  lda Actors + 2,x
  sta Ptr + 2
  LoadSlot
  jsl CallSlot
  rts

; The library: calls through the slot, so that the function's RTL returns to the caller.
CallSlot:
  jml [Slot]

; void call_from_table(void (*const far *table)(void), int index): a tail call through the slot.
; The stack holds the return address, the index and the array's long address.
CallFromTable:
  lda 4,s
  asl
  asl
  tay
  lda 6,s
  sta Ptr
  lda 8,s
  sta Ptr + 2
  LoadSlot
  jml [Slot]

; memcpy(actors, actor_templates, sizeof actors)
SpawnActors:
  phb
  ldx #.loword(ActorTemplates)
  ldy #Actors
  lda #ActorsEnd - Actors - 1
  mvn #^ActorTemplates, #$00
  plb
  rtl

; Adds A into the checksum, rotated by the frame's low bit.
.macro Mix
  eor Checksum
  asl
  adc #$0000
  sta Checksum
.endmacro

Nmi:
  EnterHandler
  rep #$20
  SignalFrame Frame, Pad, FrameDone
  LeaveHandler

Ignore:
  rti

; The states and the actions, with some of their data between them.
.segment "STATES"
StateTitle:
  inc States
  lda Timer
  Mix
  rtl

TitleText:
  .byte "PRESS START", 0

StatePlay:
  inc States + 2
  ldx #$0000
  lda #$0000
@sum:
  clc
  adc f:TitleText,x
  inx
  cpx #4
  bcc @sum
  Mix
  rtl

PlayPalette:
  .word $0000, $7FFF, $001F, $03E0, $7C00

StatePause:
  inc States + 4
  lda f:PlayPalette + 4
  Mix
  rtl

ActionIdle:
  inc Actions
  lda Frame
  Mix
  rtl

JumpSpeeds:
  .byte 1, 2, 3, 5, 8, 13, 21, 34

ActionJump:
  inc Actions + 2
  lda Frame
  and #$0007
  tax
  lda f:JumpSpeeds,x
  and #$00FF
  Mix
  rtl

; The actors' methods, and the blinker's phases, which it reaches through an array of near
; pointers in this bank.
.segment "ACTORS"
WalkerUpdate:
  inc Updates
  ldx Self
  lda Actors + 4,x
  inc
  sta Actors + 4,x
  Mix
  rtl

WalkerDraw:
  inc Draws
  ldx Self
  lda Actors + 4,x
  Mix
  rtl

FlyerName:
  .byte "FLYER", 0

FlyerUpdate:
  inc Updates + 2
  ldx Self
  lda Actors + 4,x
  sec
  sbc #3
  sta Actors + 4,x
  Mix
  rtl

FlyerDraw:
  inc Draws
  ldx Self
  lda Actors + 4,x
  xba
  Mix
  rtl

; blinker_phases[timer % 3]()
BlinkerUpdate:
  inc Updates + 4
  lda #.loword(BlinkerPhases)
  sta Ptr
  lda #^BlinkerPhases
  sta Ptr + 2
  lda Timer
@mod3:
  cmp #3
  bcc @index
  sbc #3
  bra @mod3
@index:
  asl
  tay
  lda [Ptr],y
  sta NearSlot
  jsr CallNear
  rtl

CallNear:
  jmp (NearSlot)

BlinkerDraw:
  inc Draws
  ldx Self
  lda Actors + 6,x
  Mix
  rtl

BlinkerPhases:
  .addr PhaseOn, PhaseOff, PhaseFade

PhaseOn:
  inc Phases
  ldx Self
  lda Actors + 6,x
  inc
  sta Actors + 6,x
  rts

PhaseLevels:
  .byte 0, 4, 8, 12, 15

PhaseOff:
  inc Phases + 2
  lda f:PhaseLevels + 1
  and #$00FF
  Mix
  rts

PhaseFade:
  inc Phases + 4
  ldx Self
  lda Actors + 6,x
  lsr
  sta Actors + 6,x
  rts

; The const data: strings, palettes, level tables and the arrays of function pointers.
.segment "RODATA"
Greeting:
  .byte "HELLO FROM THE CART", 0
PadActions:
  .dword ActionIdle, ActionJump
TitlePalette:
  .word $0000, $1084, $2108, $318C, $4210, $5294, $6318, $7FFF
StateHandlers:
  .dword StateTitle, StatePlay, StatePause
LevelWidths:
  .word 256, 512, 384, 1024
LevelNames:
  .byte "MEADOW", 0, "CAVE", 0, "TOWER", 0
ActorPalette:
  .word $001F, $03FF, $7C1F, $7FE0
WalkerMethods:
  .dword WalkerUpdate, WalkerDraw
FlyerMethods:
  .dword FlyerUpdate, FlyerDraw
LevelHeights:
  .byte 14, 28, 20, 32
BlinkerMethods:
  .dword BlinkerUpdate, BlinkerDraw
; Each actor as spawned: its kind's methods, where it starts, and no hits.
ActorTemplates:
  .dword WalkerMethods
  .word 16, 0
  .dword FlyerMethods
  .word 96, 0
  .dword BlinkerMethods
  .word 160, 0
  .dword WalkerMethods
  .word 200, 0
