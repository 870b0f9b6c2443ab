; The cartridge of the compiled tier's tests: awkward ways of getting about, and random programs.
; Each scenario is called by JSL with 16-bit registers and A = 0, and leaves its answer in A.
.p816
.smart
.a16
.i16

.segment "HEADER"
  .byte "COMPILED TIER TESTS  ", $30, $02, $06, $03, $01, 0, 0
  .word $FFFF, 0
  .addr 0, 0, Ignore, Ignore, 0, Ignore, 0, Irq
  .addr 0, 0, Ignore, 0, 0, Ignore, Reset, Ignore

.segment "RANDOM"
RandomPrograms:
  .incbin "random_programs.bin"

; At the addresses of sites.txt.
.segment "SITES"
Hooked:
  inc
  inc                           ; A hook on a compiled instruction,
  ldx $4216                     ; and one on an instruction that its guard hands back.
  rtl
  .res $10 - (* - Hooked)
Skipped:
  ora #$0100
  inc
  rtl
  .res $20 - (* - Hooked)
Overridden:
  lda #$1111
  inc
  rtl

.segment "CODE"
Reset:
  clc
  xce
  rep #$30
  ldx #$1FFF
  txs
  jml Interrupted

; Never run: it shows the recompiler everything else.
Directory:
  jsl Hooked
  jsl Skipped
  jsl Overridden
  jsl PulledWidths
  jsl CalleeWidths
  jsl RewrittenReturn
  jsl RewrittenBeforeJump
  jsl RewrittenForCaller
  jsl ReturnPastFrames
  jsl ReturnToMirror
  jsl JumpByReturn
  jsl JumpTable
  jsl EndlessJumps
  jsl DeepNesting
  jsl ArgumentAfterRamCall
  jsl StackInRom
  jsl SharedExit
  jsl LongRoutine
  jsl CountDown
  jsl GuessedEntry
  jsl TwoWidths
  jsl RewrittenBeforeJoin
  jsl SharedTail
  jsl PushedWidths
  jsl PulledInLoop
  jsl PulledForReturn
  jsl RedirectedTo
  jsl IoOrMemory
  jsl OwnSlot
  jsl Patched
  jsl Unpatched
  jml RandomPrograms

Ignore:
  rti

; Under the wrong widths, LDA #$1A01 is LDA #$01, INC.
PulledWidths:
  php
  pea $2424
  plp
  lda #$1A01
  plp
  plp
  rtl

CalleeWidths:
  jsr @narrow
  lda #$1A01
  rep #$20
  rtl
@narrow:
  php
  ldx #$24
  phx
  plp
  plx
  rts

; Makes the return address under the caller's go one byte further.
.macro skip_byte offset
  tax
  lda offset,s
  inc
  sta offset,s
  txa
.endmacro

RewrittenReturn:
  jsr @skip
  dec
  inc
  rtl
@skip:
  skip_byte 1
  rts

RewrittenBeforeJump:
  jsr Leaf
  jsr @skip
  dec
  inc
  rtl
@skip:
  skip_byte 1
  jmp Leaf
Leaf:
  rts

RewrittenForCaller:
  jsr @outer
  dec
  inc
  rtl
@outer:
  jsr @inner
  ora #$0100
  rts
@inner:
  plx
  skip_byte 1
  rts

ReturnPastFrames:
  jsr PastOuter
  inc
  rtl
PastOuter:
  jsl PastMiddle
  ora #$0100
  rts
PastMiddle:
  jml PastTail + $800000
PastTail:
  jsl PastInner
  ora #$0200
  rtl
PastInner:
  plx
  plx
  plx
  inc
  jml PastReturn
PastReturn:
  rts

ReturnToMirror:
  jsl @flip
  phk
  phk
  pla
  rtl
@flip:
  lda 2,s
  eor #$8000
  sta 2,s
  rtl

JumpByReturn:
  jsr @jump
  inc
  rtl
@jump:
  pea .loword(@there - 1)
  rts
@there:
  inc
  rts

JumpTable:
  ldx #2
  jsr (.loword(@calls),x)
  jmp (.loword(@jumps),x)
@calls:
  .addr Leaf, @count
@jumps:
  .addr @done, @more
@count:
  inc
  rts
@more:
  inc
@done:
  rtl

; Each pass is a jump between routines, and so a host call.
EndlessJumps:
  inc
  cmp #200
  beq @done
  jml :+ + $800000
: jml EndlessJumps
@done:
  rtl

DeepNesting:
  ldx #100
  jsr @sum
  rtl
@sum:
  txa
  beq @done
  phx
  dex
  jsr @sum
  clc
  adc 1,s
  plx
@done:
  rts

; The callee is interpreted, and returns one byte late.
ArgumentAfterRamCall:
  ldx #.loword(@callee)
  ldy #$0400
  lda #@end - @callee - 1
  mvn #0, #0
  lda #0
  jsr $0400
  dec
  inc
  rtl
@callee:
  skip_byte 1
  rts
@end:

; What is pushed on ROM is lost: the callee returns to the address that the ROM holds.
StackInRom:
  tsx
  lda #.loword(@stack + 1)
  tcs
  lda #0
  jsr Leaf
  dec
@landing:
  inc
  txs
  rtl
@stack:
  .addr @landing - 1

; One store meets a register under data bank $00 and work RAM under $7E, by turns. The register is
; WMDATA, which writes work RAM too: the even passes count down from $7E:3000, the odd ones leave
; their last at $7E:2180.
IoOrMemory:
  phb
  sep #$20
  stz $2181
  lda #$30
  sta $2182
  stz $2183                     ; WMADD = $7E:3000
  ldx #$0010
@pass:
  txa
  and #$01
  beq @register
  lda #$7E
@register:
  pha
  plb
  txa
  sta a:$2180
  dex
  bne @pass
  plb
  rep #$20
  lda f:$7E3006
  rtl

; A C function hands back its result through a pointer argument, which its caller aimed at the very
; slot on the stack that the pointer is passed in: the store overwrites the pointer that it went
; through.
OwnSlot:
  phb
  pea $0000
  plb
  plb
  tsc
  dec
  pha                           ; &slot, in the slot
  lda #$40A0                    ; a result that reads as the joypad ports
  ldy #0
  sta ($01,s),y
  pla
  plb
  rtl

; Routines that jump to one tail after a PHP of their own: its PLP restores the widths of each, and
; the caller goes on where it was.
SharedExit:
  jsl @one
  jsl @two
  jsl @three
  jsl @four
  jsl @five
  ldx #300
@loop:
  inc
  dex
  bne @loop
  rtl
@one:
  php
  sep #$30
  inc
  jmp @tail
@two:
  php
  sep #$30
  inc
  jmp @tail
@three:
  php
  sep #$30
  inc
  jmp @tail
@four:
  php
  sep #$30
  inc
  jmp @tail
@five:
  php
  sep #$30
  inc
  jmp @tail
@tail:
  jsl @nothing
  plp
  rtl
@nothing:
  rtl

.a16
.i16

; Longer than one routine may be: the rest of it is another.
LongRoutine:
.repeat 2500
  inc
.endrepeat
  rtl

; A word among the data points just past CountDown's end, at code that only a jump through a
; vector worked out at run time reaches, and that runs into CountDown's loop: what the word leads to
; goes on in CountDown's routine.
GuessedEntry:
  lda f:GuessedWord
  eor #$FFFF
  eor #$FFFF
  sta $10
  lda #0
  ldx #3
  jmp ($0010)
GuessedWord:
  .addr AfterCountDown

CountDown:
  ldx #4
CountDownLoop:
  inc
  dex
  bne CountDownLoop
  rtl
AfterCountDown:
  inx
  bra CountDownLoop

; A function that sets its own widths, called with 8-bit registers and with 16-bit ones: its routine
; under the first goes on in its routine under the second once the widths are the same.
TwoWidths:
  sep #$30
  jsl SetsItsWidths
  jsl SetsItsWidths
  rtl

SetsItsWidths:
  rep #$30
  ldx #100
@loop:
  inc
  dex
  bne @loop
  rtl

; The same, where the function has rewritten its return address before its widths are the same:
; each call returns to RedirectedTo, which calls again with 8-bit registers the first time.
RewrittenBeforeJoin:
  ldx #0
  jsl Redirected
  inx
  inx
  rtl
RedirectedTo:
  inx
  cpx #2
  beq @done
  sep #$30
  jsl Redirected
  inx
@done:
  txa
  rtl

Redirected:
  rep #$20
  lda #.loword(RedirectedTo - 1)
  sta 1,s
  rep #$30
  rtl

; Two functions that jump into one tail, which each reads: the second goes on in the first's
; routine there, where the frame that the second's caller entered parks and goes on. Called with
; 8-bit registers as well, the second goes on in its routine under 16-bit ones, and so in the
; first's.
SharedTail:
  lda #0
  jsl @first
  jsl @second
  sep #$30
  jsl @second
  rep #$30
  rtl
@first:
  ldx #100
  jmp @tail
@second:
  rep #$30
  ldx #50
  jmp @tail
@tail:
  inc
  dex
  bne @tail
  rtl

; Calls a function that sets its own widths under 16-bit registers and then under 8-bit ones.
.macro CallUnderBothWidths function
  jsl function
  sep #$30
  jsl function
  rep #$30
.endmacro

; Pulling the caller's flags, the routine under 16-bit registers goes on under 8-bit ones in the
; routine that holds that code, which has gone on in it since its REP.
PushedWidths:
  lda #0
  CallUnderBothWidths PushingFunction
  rtl
PushingFunction:
  php
  rep #$30
  ldy #100
@loop:
  inc
  dey
  bne @loop
  plp
  inc
  rtl

; Each pass under 8-bit registers goes on in the routine under 16-bit ones after its REP and comes
; back after its PLP, a level deeper each time, until the run goes on through the interpreter.
PulledInLoop:
  lda #0
  CallUnderBothWidths PullingLoop
  rtl
PullingLoop:
  php
  rep #$10
  ldx #100
  plp
@loop:
  php
  rep #$30
  inc
  plp
  dex
  bne @loop
  rtl

; Where only the return follows the pull, the routine under 16-bit registers runs the return of the
; one under 8-bit registers itself, and a frame may stop there.
PulledForReturn:
  lda #0
  CallUnderBothWidths ReturningFunction
  rtl
ReturningFunction:
  php
  rep #$30
  clc
  adc #200
  plp
  rtl

Patched:
  jsr PatchedCallee
  inc
  rtl
PatchedCallee:
  lda #1
  rts
Unpatched:
  jsr Leaf
  rtl

; The main program. An IRQ on every line logs where it struck, while HDMA takes its cycles and the
; interrupted code masks and unmasks it in every way there is.
Interrupted:
  sep #$20
  ldx #$3200
  stx $4300
  ldx #.loword(@table)
  stx $4302
  stz $4304
  lda #1
  sta $420C
  ldx #100
  stx $4207
  lda #$10
  sta $4200
  rep #$20
@loop:
  jsl @work
  bra @loop
@work:
  cli
  inc $10
  php
  sei
  lda $10
  and #7
  tax
: dex
  bpl :-
  plp
  sep #$04
  asl $12
  rep #$04
  lda $14
  cmp #$FFFF
  bne :+
  jsl Directory
: rtl
@table:
  .repeat 100, line
    .byte 2, line
  .endrepeat
  .byte 0

Irq:
  rep #$30
  pha
  phx
  lda $4210
  lda 6,s
  jsr @log
  plx
  pla
  rti
@log:
  ldx $14
  sta $7F0000,x
  inx
  inx
  stx $14
  rts
