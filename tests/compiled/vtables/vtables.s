; A cartridge laid out as a C compiler and its library lay out a game whose objects are structs
; with methods. Each object in work RAM begins with a far pointer to its class, a struct of far
; function pointers (update, draw, hit) among the const data of bank $03; the constructors store the
; class's address as an immediate pair, the address and then its bank, into the object's first
; field, by an absolute address and X or through a far pointer to the object by [ptr],Y. A method
; call copies that field to a pointer on the direct page, reads the method at its offset by
; LDA [ptr],Y into a slot, and calls the slot through a stub by JML [slot].
;
; The globals that are not const are initialised data: the start-up code copies their initial
; values from ROM to work RAM by MVN before main runs, as the C library's start-up does. Among them
; are the state machine's array of far function pointers, the pad's actions and the clock's hook,
; which the game reads only from work RAM: a state through the slot, an action and the hook by a
; JSL to the library's trampoline, which takes the address in A and the bank in X. Far pointers take
; four bytes: the address, the bank and a pad byte.
;
; The library and the game's main lie in bank $00, two classes in bank $01, the third class, the
; states, the actions and the hook in bank $02, several of them right after a string or a table.
; The library's NMI handler calls the vertical-blank function through a far pointer in work RAM,
; which reads the pad after the auto-read.
.p816
.smart
.include "native.inc"
.import __DATA_LOAD__, __DATA_RUN__, __DATA_SIZE__

; Work RAM, from $0000: the direct page first.
Frame     = $00                 ; word: frames counted by the vertical-blank function
FrameDone = $02                 ; word: set by it, cleared by the main loop
Pad       = $04                 ; word: the first pad, as auto-read
NmiHook   = $06                 ; long: the vertical-blank function
Class     = $0A                 ; long: the class of the object whose method runs
Slot      = $0E                 ; long: what CallSlot jumps through
FarSlot   = $12                 ; long: what the trampoline jumps through
Self      = $16                 ; word: the object whose method runs, an offset into Objects
Target    = $18                 ; long: the object that a constructor fills
Checksum  = $1C                 ; word: what the methods and the handlers mixed
Loops     = $1E                 ; word: frames that the main loop handled
Updates   = $20                 ; 3 words: updates, by class
Draws     = $26                 ; word: draws of any object
Hits      = $28                 ; 3 words: hits, by class
States    = $2E                 ; 3 words: calls of each state
Actions   = $34                 ; 4 words: calls of each of the pad's actions
Ticks     = $3C                 ; word: calls of the clock's hook
StateTimer = $3E                ; word: frames in the state, up to 16
State     = $40                 ; word: the state, 0 to 2
Objects   = $0200               ; ObjectCount structs of ObjectSize bytes
Bss       = $0400               ; what is not initialised ends here

; struct object { const struct class far *class; int x; int phase; int hp; };
ObjClass   = 0
ObjX       = 4
ObjPhase   = 6
ObjHp      = 8
ObjectSize = 10
ObjectCount = 6

; struct class { void (far *update)(void); void (far *draw)(void); void (far *hit)(void); }, where
; a method that a class lacks is a null pointer.
MethodUpdate = 0
MethodDraw   = 4
MethodHit    = 8

Header "METHOD TABLES IN C   "

; Copies self->class->method to Slot, with a 16-bit accumulator and the object's offset in Self.
.macro LoadMethod method
  ldx Self
  lda Objects + ObjClass,x
  sta Class
  lda Objects + ObjClass + 2,x
  sta Class + 2
  ldy #method
  lda [Class],y
  sta Slot
  ldy #method + 2
  lda [Class],y
  sta Slot + 2
.endmacro

; self->class->method(self);
.macro CallMethod method
  LoadMethod method
  jsl CallSlot
.endmacro

; if (self->class->method) self->class->method(self);
.macro CallMethodIfAny method
.local none
  LoadMethod method
  ora Slot
  beq none
  jsl CallSlot
none:
.endmacro

.segment "CODE"
; The start-up code: the stack, the bss cleared, the initialised data copied from ROM, then main.
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords $00, Bss
  phb
  lda #__DATA_SIZE__ - 1
  ldx #.loword(__DATA_LOAD__)
  ldy #.loword(__DATA_RUN__)
  mvn #^__DATA_LOAD__, #$7E
  plb
  jsl Main
@halt:
  bra @halt

; The library.

; The far call through the slot: the function returns by RTL to the caller of the stub.
CallSlot:
  jml [Slot]

; The trampoline that calls the far function whose address is in A and whose bank is in X.
CallFar:
  sta FarSlot
  stx FarSlot + 2
  jml [FarSlot]

; nmi_set(fn): the NMI handler calls it through NmiHook.
  NmiSetAndHandler NmiHook

Ignore:
  rti

; The game.

Main:
  CallNmiSet Vblank

  ; Two objects of each class; the flyers are made through a pointer to them.
  ldx #0 * ObjectSize
  lda #16
  jsr WalkerNew
  lda #.loword(Objects + 1 * ObjectSize)
  ldx #240
  jsr FlyerNew
  ldx #2 * ObjectSize
  lda #64
  jsr BlinkerNew
  ldx #3 * ObjectSize
  lda #200
  jsr WalkerNew
  lda #.loword(Objects + 4 * ObjectSize)
  ldx #128
  jsr FlyerNew
  ldx #5 * ObjectSize
  lda #32
  jsr BlinkerNew

  EnableNmi
MainLoop:
  AwaitFrame FrameDone
  inc Loops
  jsr RunState
  jsr RunPad
  jsr RunObjects
  ; clock_hook();
  lda ClockHook
  ldx ClockHook + 2
  jsl CallFar
  ShowAsBackdrop Checksum
  bra MainLoop

; void walker_new(struct object *o, int x): o->class = &walker_class; with o's offset in X.
WalkerNew:
  sta Objects + ObjX,x
  lda #.loword(WalkerClass)
  sta Objects + ObjClass,x
  lda #^WalkerClass
  sta Objects + ObjClass + 2,x
  stz Objects + ObjPhase,x
  lda #100
  sta Objects + ObjHp,x
  rts

; void blinker_new(struct object *o, int x)
BlinkerNew:
  sta Objects + ObjX,x
  lda #.loword(BlinkerClass)
  sta Objects + ObjClass,x
  lda #^BlinkerClass
  sta Objects + ObjClass + 2,x
  stz Objects + ObjPhase,x
  lda #100
  sta Objects + ObjHp,x
  rts

; void flyer_new(struct object far *o, int x), o's address in A and x in X, as the compiler
; passes a pointer to work RAM: every field through the pointer.
FlyerNew:
  sta Target
  lda #$007E
  sta Target + 2
  txa
  ldy #ObjX
  sta [Target],y
  ldy #ObjClass
  lda #.loword(FlyerClass)
  sta [Target],y
  ldy #ObjClass + 2
  lda #^FlyerClass
  sta [Target],y
  ldy #ObjPhase
  lda #0
  sta [Target],y
  ldy #ObjHp
  lda #100
  sta [Target],y
  rts

; if (++state_timer == 16) { state_timer = 0; if (++state == 3) state = 0; } states[state]();
RunState:
  inc StateTimer
  lda StateTimer
  cmp #16
  bne @call
  stz StateTimer
  inc State
  lda State
  cmp #3
  bne @call
  stz State
@call:
  lda State
  asl
  asl
  tax
  lda StateTable,x
  sta Slot
  lda StateTable + 2,x
  sta Slot + 2
  jsl CallSlot
  rts

; actions[(pad >> 6) & 3](); by A and X.
RunPad:
  lda Pad
  and #$00C0
  lsr
  lsr
  lsr
  lsr
  tax
  lda ActionTable,x
  pha
  lda ActionTable + 2,x
  tax
  pla
  jsl CallFar
  rts

; for each object: update; on odd frames draw; every eighth frame hit.
RunObjects:
  ldx #0
EachObject:
  stx Self
  CallMethod MethodUpdate
  lda Loops
  lsr
  bcc @drawn
  CallMethod MethodDraw
@drawn:
  lda Loops
  and #$0007
  bne NextObject
  CallMethodIfAny MethodHit
NextObject:
  lda Self
  clc
  adc #ObjectSize
  tax
  cpx #ObjectCount * ObjectSize
  bcc EachObject
  rts

; Adds A into the checksum and rotates it a bit to the left, through the carry.
.macro Mix
  clc
  adc Checksum
  rol
  sta Checksum
.endmacro

; Two classes' methods, each on the object at Self.
.segment "CLASSES"
WalkerUpdate:
  inc Updates
  ldx Self
  inc Objects + ObjX,x
  lda Objects + ObjX,x
  Mix
  rtl

WalkerName:
  .byte "WALKER", 0

WalkerDraw:
  inc Draws
  ldx Self
  lda Objects + ObjX,x
  xba
  Mix
  rtl

WalkerHit:
  inc Hits
  ldx Self
  dec Objects + ObjHp,x
  rtl

FlyerFrames:
  .byte 0, 1, 2, 1

FlyerUpdate:
  inc Updates + 2
  ldx Self
  lda Objects + ObjX,x
  sec
  sbc #3
  sta Objects + ObjX,x
  Mix
  rtl

FlyerName:
  .byte "FLYER", 0

FlyerDraw:
  inc Draws
  lda Loops
  and #$0003
  tax
  lda f:FlyerFrames,x
  and #$00FF
  Mix
  rtl

; The third class, the states, the pad's actions and the clock's hook.
.segment "EVENTS"
BlinkerPalette:
  .word $0000, $7FFF, $03E0, $7C00

BlinkerUpdate:
  inc Updates + 4
  ldx Self
  lda Objects + ObjPhase,x
  eor #$00FF
  sta Objects + ObjPhase,x
  beq @dark
  inc Objects + ObjX,x
@dark:
  rtl

BlinkerDraw:
  inc Draws
  ldx Self
  lda Objects + ObjPhase,x
  and #$0003
  asl
  tax
  lda f:BlinkerPalette,x
  Mix
  rtl

BlinkerName:
  .byte "BLINKER", 0

BlinkerHit:
  inc Hits + 4
  ldx Self
  lda Objects + ObjHp,x
  sec
  sbc #4
  sta Objects + ObjHp,x
  rtl

TitleText:
  .byte "PRESS START", 0

StateTitle:
  inc States
  lda Loops
  Mix
  rtl

; The title's first letter, and how many letters follow it.
StatePlay:
  inc States + 2
  sep #$20
  ldx #0
@letter:
  lda f:TitleText + 1,x
  beq @counted
  inx
  bra @letter
@counted:
  rep #$20
  txa
  xba
  ora f:TitleText
  and #$FF7F
  Mix
  rtl

OverPalette:
  .word $001F, $03FF

StateOver:
  inc States + 4
  lda f:OverPalette + 2
  Mix
  rtl

ActionIdle:
  inc Actions
  rtl

JumpHeights:
  .byte 2, 4, 8, 16

ActionJump:
  inc Actions + 4
  lda Loops
  and #$0003
  tax
  lda f:JumpHeights,x
  and #$00FF
  Mix
  rtl

ActionFire:
  inc Actions + 2
  lda Pad
  Mix
  rtl

DashText:
  .byte "DASH", 0

ActionDash:
  inc Actions + 6
  lda #$0D0D
  Mix
  rtl

Vblank:
  SignalFrame Frame, Pad, FrameDone
  rtl

ClockDigits:
  .byte "0123456789"

ClockTick:
  inc Ticks
  lda Ticks
  Mix
  rtl

; The const data: strings, palettes and the classes.
.segment "RODATA"
GameTitle:
  .byte "OBJECTS WITH METHODS", 0
WalkerClass:
  .dword WalkerUpdate, WalkerDraw, WalkerHit
TitlePalette:
  .word $0000, $1084, $2108, $318C
FlyerClass:
  .dword FlyerUpdate, FlyerDraw, 0      ; flyers cannot be hit
LevelNames:
  .byte "MEADOW", 0, "CAVE", 0
BlinkerClass:
  .dword BlinkerUpdate, BlinkerDraw, BlinkerHit

; The initialised data, which the start-up code copies to work RAM at $0400.
.segment "DATA"
Level:
  .word 1
StateTable:
  .dword StateTitle, StatePlay, StateOver
HighScore:
  .word 5000
ActionTable:
  .dword ActionIdle, ActionFire, ActionJump, ActionDash
PlayerName:
  .byte "HERO", 0
ClockHook:
  .dword ClockTick
