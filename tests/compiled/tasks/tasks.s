; A cartridge whose enemies run as cooperative tasks, as some action games run their scripts: each
; task has a stack and a direct page of its own, and gives the CPU up by a JSL to Yield from as deep
; in its calls as it likes. Yield keeps the registers on the task's stack and its S in the task's
; record, loads the next task's S and returns by RTL into that task, where it last yielded. A task
; starts from a stack laid out by hand, so that its first Yield's RTL lands on its first
; instruction.
;
; The main loop is a task too: it waits for the vertical-blank handler's flag and yields once a
; frame, which runs each enemy up to its next yield. Once a second the handler switches to the
; clock task, which yields back into the handler, in whichever task it cut into; every third
; second the clock task kills the spinner wherever it is and starts it again on a new stack.
;
; The backdrop's colour is what the tasks have added up.
.p816
.smart
.include "native.inc"

; Work RAM, all of it reached by absolute addresses with the data bank at 0, since every task has
; a direct page of its own.
Frame     = $0200               ; word: frames counted by the vertical-blank handler
FrameDone = $0202               ; word: set by that handler, cleared by the main loop
Pad       = $0204               ; word: the first pad, as auto-read
Sum       = $0206               ; word: what the tasks added up
Current   = $0208               ; word: the running task, times 2
Switching = $020A               ; word: not 0 while Yield moves between stacks
Clock     = $020C               ; word: frames until the clock task's turn
Seconds   = $020E               ; word: the clock task's turns
Respawns  = $0210               ; word: times the spinner was started again
Turns     = $0212               ; word each: the loops that each task went round
CutIn     = $021C               ; word: the clock task's turns that began inside another task
TaskS     = $0220               ; word each: S of each task that is not running
TaskLink  = $0230               ; word each: the task that runs when this one yields, times 2

Main    = 0                     ; the task numbers, times 2
Walker  = 2
Chaser  = 4
Spinner = 6
Ticker  = 8

; Each enemy's direct page.
PosX   = $00                    ; word
PosY   = $02                    ; word
Spin   = $04                    ; byte
Shots  = $06                    ; word

Header "COOPERATIVE TASKS    "

; Keeps the registers and the widths on the running task's stack, in the order that a stack laid
; out by Spawn has them, and holds the vertical-blank handler off from switching, leaving 16-bit
; registers and the data bank at 0.
.macro LeaveTask
  php
  rep #$30
  pha
  phx
  phy
  phd
  phb
  pea $0000
  plb
  plb
  inc Switching
.endmacro

; --- Bank $00 ------------------------------------------------------------------------------------
.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  rep #$30
  ldx #$0200
@clear:
  stz $00,x
  inx
  inx
  cpx #$0400
  bne @clear

  ldx #Main
@link:
  lda f:Links,x
  sta TaskLink,x
  inx
  inx
  cpx #Ticker + 2
  bne @link
  ldx #Walker
@spawn:
  phx
  jsl Spawn
  plx
  inx
  inx
  cpx #Ticker + 2
  bne @spawn
  lda #60
  sta Clock
  EnableNmi

MainLoop:
  AwaitFrame FrameDone
  jsr RunEnemies
  ShowAsBackdrop Sum
  bra MainLoop

RunEnemies:
  inc Turns + Main
  jsl Yield
  rts

; Lays out the stack of task X (times 2), in 16-bit registers, so that Yield goes on at the task's
; first instruction with the registers, the direct page and the widths of its tables. Whatever the
; task was doing is forgotten.
Spawn:
  lda f:StackTops,x
  sec
  sbc #13
  sta TaskS,x
  tay
  lda #$0000
  sta $0001,y                   ; the data bank, and the direct page's low byte
  lda f:DirectPages,x
  sta $0002,y
  txa
  sta $0004,y                   ; Y
  sta $0006,y                   ; X
  sta $0008,y                   ; A
  lda f:Entries,x
  sta $000B,y                   ; where the RTL goes, less one
  sep #$20
  lda f:EntryBanks,x
  sta $000D,y
  lda f:Flags,x
  sta $000A,y                   ; P
  rep #$20
  rtl

; Leaves the running task, with every register and its widths on its stack, for the one that its
; link names. JSL here from anywhere in a task.
Yield:
  LeaveTask
  ldx Current
  lda TaskLink,x
; Goes on in task A (times 2), leaving task X.
SwitchTask:
  tay
  tsc
  sta TaskS,x
  sty Current
  lda TaskS,y
  tcs
  stz Switching
  plb
  pld
  ply
  plx
  pla
  plp
IntoTask:                       ; with its own widths, where it last yielded
  rtl

; The same for the task in X, which yields back to the one left.
YieldTo:
  LeaveTask
  txy
  ldx Current
  txa
  sta TaskLink,y
  tya
  bra SwitchTask

; The walker steps, yields and turns, and borrows the chaser's Approach to turn.
WalkerScript:
  .a16
  .i16
@loop:
  inc a:Turns + Walker
  jsr WalkStep
  jsl Yield
  jsr Patrol
  bra @loop

WalkStep:
  lda PosX
  clc
  adc #3
  sta PosX
  jsl Yield
  lda PosX
  clc
  adc a:Sum
  sta a:Sum
  rts

; For the tasks in the other bank.
WalkStepFar:
  jsr WalkStep
  rtl

Patrol:
  lda PosY
  inc
  sta PosY
  lda a:Clock
  cmp #4
  bcs @turn
  jsr Search
@turn:
  jsr Turn
  lda PosY
  eor a:Sum
  sta a:Sum
  rts

; Before the clock strikes, the walker looks for a way, for longer than the frames left: the clock
; task cuts into it.
Search:
  ldx #$4000
@look:
  txa
  eor PosX
  clc
  adc a:Sum
  sta a:Sum
  dex
  bne @look
  rts

Turn:
  lda PosY
  and #$0007
  tax
  jsl Approach
  rts

; The spinner, in an 8-bit accumulator all its life, which it starts with.
SpinnerScript:
  .a8
  .i16
  stz Spin
  ldx #$0000
  stx Shots
Spinning:
  lda Spin
  inc
  sta Spin
  rep #$20
  inc a:Turns + Spinner
  sep #$20
  jsl Wobble
  jsl Yield
  lda Spin
  and #$03
  bne Spinning
  jsr Burst
  bra Spinning

Burst:
  rep #$20
  inc Shots
  jsl Shoot
  sep #$20
  rts

Nmi:
  EnterHandler
  rep #$20
  SignalFrame Frame, Pad, FrameDone
  dec Clock
  bne @done
  lda Switching
  beq @tick
  inc Clock                     ; caught between two stacks: next frame
  bra @done
@tick:
  lda #60
  sta Clock
  lda Current
  beq @switch
  inc CutIn
@switch:
  ldx #Ticker
  jsl YieldTo
@done:
  LeaveHandler

Ignore:
  rti

; Each task's first instruction less one, as the RTL wants it, its bank, its stack's top, its
; direct page, its flags and its link.
Entries:
  .word 0, .loword(WalkerScript - 1), .loword(ChaserScript - 1), .loword(SpinnerScript - 1)
  .word .loword(TickerScript - 1)
EntryBanks:
  .word 0, ^WalkerScript, ^ChaserScript, ^SpinnerScript, ^TickerScript
StackTops:
  .word $1FFF, $04FF, $05FF, $06FF, $07FF
DirectPages:
  .word $0000, $0300, $0320, $0340, $0360
Flags:
  .word $00, $00, $00, $20, $00
Links:
  .word Walker, Chaser, Spinner, Main, Main

; --- Bank $01 ------------------------------------------------------------------------------------
.segment "BANK1"
; The chaser closes in, waits three turns, shoots, and borrows the walker's step.
ChaserScript:
  .a16
  .i16
@loop:
  inc a:Turns + Chaser
  ldx #$0002
  jsl Approach
  ldy #$0003
@wait:
  jsl Yield
  dey
  bne @wait
  jsl Shoot
  jsl WalkStepFar
  bra @loop

; Moves the caller's position by X, yields, and turns it by the pad.
Approach:
  txa
  clc
  adc PosX
  sta PosX
  jsl Yield
  lda PosX
  eor a:Pad
  sta PosX
  rtl

Shoot:
  jsr Aim
  lda PosY
  clc
  adc #$0010
  sta PosY
  rtl

Aim:
  lda PosX
  sta PosY
  jsl Yield
  lda PosY
  clc
  adc a:Sum
  sta a:Sum
  rts

; With an 8-bit accumulator or not: sways, yields, and adds the sway up.
Wobble:
  php
  rep #$20
  lda PosX
  eor #$0055
  sta PosX
  sep #$20
  jsl Yield
  rep #$20
  lda PosX
  clc
  adc a:Sum
  sta a:Sum
  plp
  rtl

; The clock task: a turn a second, which it spends in Tick.
TickerScript:
  .a16
  .i16
@loop:
  inc a:Seconds
  jsr Tick
  bra @loop

Tick:
  lda a:Seconds
  clc
  adc a:Sum
  sta a:Sum
  lda a:Seconds
@third:
  sec
  sbc #3
  bcs @third
  cmp #$FFFD                    ; a multiple of 3
  bne @yield
  inc a:Respawns
  ldx #Spinner
  jsl Spawn
@yield:
  jsl Yield
  rts
