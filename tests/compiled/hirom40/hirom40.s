; A large HiROM game with fast ROM, 1 MiB over sixteen banks, laid out as its assembler programmers
; lay one out: the linker places most routines at their slow addresses in banks $40-$4F, and the
; game calls them there or through the fast mirrors in $C0-$CF, and the upper halves also through
; banks $00-$3F and $80-$BF, whichever its tables and far calls were written with. The vectors in
; bank $00 lead by JML into bank $C1, where the boot code switches fast ROM on once it has timed its
; delay loop at the slow speed. The NMI handler reads the pad once HVBJOY says that the auto-read
; is done and calls the frame's work through a long pointer in work RAM, which the main loop points
; at the slow bank on one frame and at the fast one on the next; the work jumps on by JML to the
; score in another bank. The main loop wakes when the handler has counted a frame, times the delay
; loop through one of four mirrors in turn, reading the beam's latched counters before and after,
; and adds up a table of weights through either bank of its routine, which goes on by JML to a
; checksum; on some frames it stirs noise in bank $45 or $C5 until the NMI has come in. The
; routines that read tables find them in their own bank by PHK and PLB.
;
; The backdrop's colour is the sum of the weights.
.p816
.smart
.include "native.inc"

; Registers.
SLHV   = $2137                  ; a read latches the beam's counters
OPHCT  = $213C                  ; the latched dot, low byte then high bit
OPVCT  = $213D                  ; the latched line, low byte then high bit
STAT78 = $213F                  ; a read resets the order of the two reads above
MEMSEL = $420D                  ; fast ROM

; Work RAM, from $0000.
Frame     = $00                 ; word: frames counted by the handler
Work      = $04                 ; long: what the handler calls
Pad       = $08                 ; word: the first pad, as auto-read
Kind      = $0A                 ; word: which of the mirrors the delay loop is timed through
Sum       = $0C                 ; word: the weights added up
HeroX     = $0E                 ; word: moved by the pad
HeroY     = $10                 ; word
SlowWorks = $12                 ; word: frames whose work ran in its slow bank
FastWorks = $14                 ; word: and in its fast one
WorkBank  = $16                 ; word: the data bank that the work found last
TallyBank = $18                 ; word: and the tally
Checks    = $1A                 ; word: checksums taken
Checksum  = $1C                 ; word: the last of them
Scores    = $1E                 ; word: scores kept
Points    = $20                 ; word: the score
TableSum  = $22                 ; word: what the delay loop read
Noisy     = $24                 ; word: the noise's last value
Noises    = $26                 ; word: its turns
Beams     = $28                 ; 5 times 4 words: the dot and the line before the delay and after,
                                ; for each mirror, and for the boot while all ROM was slow
RamEnd    = $50

Spins = 1000                    ; the delay loop's turns

; --- Bank $C0 from $8000, which bank $00 reaches ---------------------------------------------
.segment "CODE"
FastVectors

; --- Bank $C1, the boot code and the main loop --------------------------------------------------
.segment "BOOT"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords $00, RamEnd

  ; The delay loop at the slow speed, through a fast address, before fast ROM is on.
  lda #$0004
  sta Kind
  jsl Timed + $800000
  sep #$20
  lda #$01
  sta MEMSEL
  rep #$20

  StoreLongPointer Work, FrameWork
  EnableNmi

MainLoop:
  AwaitNextFrame Frame
Woken:

  ; The next frame's work runs through its slow bank, or through its fast one.
  lda Frame
  lsr
  bcs @fast
  StoreLongPointer Work, FrameWork
  bra @pointed
@fast:
  StoreLongPointer Work, FrameWork + $800000
@pointed:

  lda Frame
  and #$0003
  sta Kind
  asl
  tax
  jsr (.loword(TimedCalls),x)

  lda Frame
  and #$0002
  bne @fastTally
  jsl Tally
  bra @tallied
@fastTally:
  jsl Tally + $800000
@tallied:
  ShowAsBackdrop Sum

  ; On some frames the rest of the frame goes on noise, which the NMI cuts into, through one bank
  ; or the other.
  lda Frame
  and #$0018
  beq @idle
  cmp #$0010
  bcs @fastNoise
  jsl Noise
  jmp Woken
@fastNoise:
  jsl Noise + $800000
  jmp Woken
@idle:
  jmp MainLoop

; The delay loop through each of the addresses that reach it.
TimedCalls:
  .addr .loword(TimedSlowBank), .loword(TimedFastBank), .loword(TimedSlowMirror)
  .addr .loword(TimedFastMirror)

TimedSlowBank:
  jsl Timed
  rts
TimedFastBank:
  jsl Timed + $800000
  rts
TimedSlowMirror:
  jsl Timed - $400000
  rts
TimedFastMirror:
  jsl Timed + $400000
  rts

Nmi:
  EnterHandler
  ReadPadAfterAutoRead Pad
  inc Frame
  jsl CallWork
Worked:
  LeaveHandler

CallWork:
  jml [Work]

; --- Bank $42 below $8000 -----------------------------------------------------------------------
.segment "TALLY"
; Adds the weights, each mixed with the frame, to the sum.
Tally:
  .a16
  .i16
  phb
  phk
  plb
  ldx #WeightsEnd - Weights - 2
@add:
  lda .loword(Weights),x
  eor Frame
  clc
  adc Sum
  sta Sum
  dex
  dex
  bpl @add
  sep #$20
  phb
  pla
  sta TallyBank
  rep #$20
  plb
  jml Check + $800000

Weights:
  .word $0013, $0107, $0A21, $1F00, $0042, $3001, $0555, $0240
  .word $1111, $0009, $2300, $0777, $0101, $4000, $0033, $0808
WeightsEnd:

; --- Bank $43 from $8000, which banks $03, $83 and $C3 reach too -------------------------------
.segment "TIMED"
; The latched dot and line, at `offset` into the mirror's four words of Beams, with an 8-bit
; accumulator and X at the mirror's first word. The latch is the last read.
.macro ReadBeam offset
  lda f:STAT78
  lda f:SLHV
  lda f:OPHCT
  sta Beams + offset,x
  lda f:OPHCT
  and #$01
  sta Beams + offset + 1,x
  lda f:OPVCT
  sta Beams + offset + 2,x
  lda f:OPVCT
  and #$01
  sta Beams + offset + 3,x
.endmacro

; A delay loop and a pass over a table in this bank, timed by the beam, as fast or as slow as the
; bank that it was called through.
Timed:
  .a16
  .i16
  php
  phb
  phk
  plb
  lda Kind
  asl
  asl
  asl
  tax
  sep #$20
  ReadBeam 0
  rep #$30
  ldy #Spins
@spin:
  dey
  bne @spin
  ldy #TimedTableEnd - TimedTable - 2
@sum:
  lda .loword(TimedTable),y
  clc
  adc TableSum
  sta TableSum
  dey
  dey
  bpl @sum
  sep #$20
  ReadBeam 4
  plb
  plp
  rtl

TimedTable:
  .word $0001, $0002, $0004, $0008, $0010, $0020, $0040, $0080
  .word $0100, $0200, $0400, $0800, $1000, $2000, $4000, $8000
TimedTableEnd:

; --- Bank $44 below $8000 -----------------------------------------------------------------------
.segment "WORK"
; The frame's work, called by the NMI handler through either bank: the hero moves as the pad says,
; by a table in this bank, and the score follows.
FrameWork:
  .a16
  .i16
  phb
  phk
  plb
  sep #$20
  phb
  pla
  sta WorkBank
  rep #$20
  lda WorkBank
  cmp #$00C0
  bcs @fast
  inc SlowWorks
  bra @counted
@fast:
  inc FastWorks
@counted:
  lda Pad
  xba
  and #$000F
  asl
  asl
  tax
  lda .loword(Moves),x
  clc
  adc HeroX
  sta HeroX
  lda .loword(Moves) + 2,x
  clc
  adc HeroY
  sta HeroY
  plb
  lda Frame
  and #$0004
  bne @fastScore
  jml Score - $400000
@fastScore:
  jml Score + $400000

; A step along and a step down for each of the sixteen ways that the pad's cross can be held.
Moves:
  .word 0, 0,  1, 0,  $FFFF, 0,  0, 0
  .word 0, 1,  1, 1,  $FFFF, 1,  0, 1
  .word 0, $FFFF,  1, $FFFF,  $FFFF, $FFFF,  0, $FFFF
  .word 0, 0,  1, 0,  $FFFF, 0,  0, 0

; --- Bank $45 from $8000, reached through banks $05 and $85 ------------------------------------
.segment "SCORE"
Score:
  lda Pad
  and #$0080
  beq @held
  lda Points
  clc
  adc #$0010
  sta Points
@held:
  lda HeroX
  eor HeroY
  clc
  adc Points
  sta Points
  inc Scores
  rtl

; Stirs the noise by a table in this bank until the handler has counted a frame.
Noise:
  phb
  phk
  plb
  ldy Frame
@stir:
  lda Noisy
  and #$000E
  tax
  lda .loword(NoiseTable),x
  eor Noisy
  asl
  adc #$0001
  sta Noisy
  inc Noises
  cpy Frame
  beq @stir
  plb
  rtl

NoiseTable:
  .word $2545, $F4E1, $0193, $77AA, $5A5A, $C001, $1E3D, $8421

; --- Bank $4E below $8000, reached through bank $CE --------------------------------------------
.segment "CHECK"
; Sums the table of steps in this bank's upper half.
Check:
  phb
  phk
  plb
  lda #$0000
  ldx #StepsEnd - Steps - 2
@add:
  clc
  adc .loword(Steps),x
  dex
  dex
  bpl @add
  sta Checksum
  inc Checks
  plb
  rtl

; --- Bank $4E from $8000 ------------------------------------------------------------------------
.segment "STEPS"
Steps:
  .word $1234, $5678, $9ABC, $DEF0, $0F0F, $F0F0, $3C3C, $C3C3
StepsEnd:

; --- The header, as a HiROM board with 1 MiB of fast ROM has it ----------------------------------
FastHeader "HIGH BANKS           ", $31, $00, $0A, $00
