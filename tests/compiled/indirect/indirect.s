; A cartridge on a LoROM board with half a megabyte of fast ROM, in the way of an action game whose
; engine lives in banks $81-$87 and leans on the CPU's rules for banks and timing. Its main loop in
; bank $81 calls the frame's stage by JSR (table,X) through a table in its own bank that runs over a
; page, the actors' kinds in bank $82 go by JMP (table,X) with 8-bit index registers, the state in
; bank $83 by JMP (vector) through a vector that the pad sets in low work RAM, and bank $84 jumps by
; JMP (abs) and JML [abs] through pointers that lie in ROM at offsets where its own bank holds other
; words. Bank $00 holds other words at the offsets of the tables too: a jump that took its pointer
; from the wrong bank lands on code that counts the mistake.
;
; Each frame it times its inner loops by the latched beam counters: reads by absolute and indirect
; addresses plus X and Y that stay in their page or cross into the next, with 8-bit and with 16-bit
; index registers, the same as writes and read-modify-writes, and the direct-page forms with the
; direct page on a page boundary and off it. It reads a word through a pointer and through an
; absolute address whose index carries into bank $7F, and adds up a table through a pointer that it
; pushes, by stack-relative indirect addresses. The data bank is $7E, the code's own bank or $00.
;
; The NMI handler in bank $80 reaches the frame's work by JML [vector] through low work RAM, where
; the work alternates between two banks, and reads the pad once HVBJOY says that the auto-read is
; done. The backdrop's colour is what the loops added up.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000, which the direct page at 0 reaches.
Frame      = $00                ; word: frames counted by the frame's work
FrameDone  = $02                ; word: set by the frame's work, cleared by the main loop
Pad        = $04                ; word: the first pad, as auto-read
FrameVector = $06               ; long: the frame's work, which the NMI handler goes to
StateVector = $0A               ; word: the state's code in bank $83
Stage      = $0C                ; word: the next stage, an index into Stages
Kind       = $0E                ; word: the next kind, an index into Kinds
Count      = $10                ; byte: turns left of a timed loop
Wrong      = $12                ; word: jumps that took a pointer from the wrong bank
Sum        = $14                ; word: what the loops added up
Loops      = $16                ; word: frames that the main loop handled
PlainPtr   = $20                ; word: the indexed loops' data, which an index of $30 stays in
CrossPtr   = $22                ; word: the same but $E0 on, which an index of $30 carries out of
EdgePtr    = $24                ; word: $FFF0, near the top of the data bank
StageCounts = $40               ; 4 words: each stage's runs
KindCounts = $48                ; 4 words: each kind's runs
StateCounts = $50               ; 2 words: runs of the state with A held and without
RomJumps   = $54                ; word: runs reached by JMP (abs) through ROM
RomLongJumps = $56              ; word: runs reached by JML [abs] through ROM
FrameCounts = $58               ; 2 words: the frame's work in bank $86 and in bank $87
EdgeIndirect = $60              ; word: read by (EdgePtr),Y with Y at $2020
EdgeAbsolute = $62              ; word: read by $FFF0,X with X at $2020
PushedSum  = $64                ; word: Squares, added up by (1,S),Y
DirectSum  = $66                ; word: what the direct-page loops read
Beams      = $80                ; 9 times 4 words: the latched dot and line before a timed loop and
                                ; after it
BeamsEnd   = Beams + 9 * 8
WorkEnd    = $0400               ; with the direct pages below

; Two direct pages with the same contents, one on a page boundary and one off it.
AlignedPage = $0300
OddPage    = $0381
PageData   = $0340              ; the word that their pointers at +2 lead to

; The indexed loops' data, in bank $7E above the low 8 KB.
Plain      = $2000
Crossing   = $20E0
Marker     = $7F2010            ; where an index carries a pointer near $FFFF of bank $7E to

Turns      = 128                ; of each timed loop

STAT78     = $213F              ; a read resets the latched counters' byte order
SLHV       = $2137              ; a read latches the beam's counters
OPHCT      = $213C              ; the latched dot, low byte then high bit
OPVCT      = $213D              ; the latched line, low byte then high bit

; The latched dot and line, at `place` and after it, with an 8-bit accumulator and whatever the
; data bank. The latch is the second read.
.macro ReadBeam place
  lda f:STAT78
  lda f:SLHV
  lda f:OPHCT
  sta f:place
  lda f:OPHCT
  and #$01
  sta f:place + 1
  lda f:OPVCT
  sta f:place + 2
  lda f:OPVCT
  and #$01
  sta f:place + 3
.endmacro

; A loop of Turns turns, the `pass`th of Beams, between the two halves, with an 8-bit accumulator.
.macro BeginTimed pass, loop
  lda #Turns
  sta a:Count
  ReadBeam Beams + 8 * pass
loop:
.endmacro

.macro EndTimed pass, loop
  dec a:Count
  bne loop
  ReadBeam Beams + 8 * pass + 4
.endmacro

; --- Bank $80, which bank $00 reaches too ---------------------------------------------------------
.segment "CODE"
FastVectors

Reset:
  EnterNativeModeFast
  ClearWords $00, WorkEnd
  ; The indexed loops' data, and another word where the edge reads would land in bank $7E.
  ldx #$01FE
@fill:
  txa
  eor #$A5A5
  sta f:$7E0000 + Plain,x
  dex
  dex
  bpl @fill
  lda #$5A3C
  sta f:Marker
  ; Both direct pages alike.
  ldx #PageTemplateEnd - PageTemplate - 2
@page:
  lda f:PageTemplate,x
  sta AlignedPage,x
  sta OddPage,x
  dex
  dex
  bpl @page
  lda #$4321
  sta PageData
  lda #Plain
  sta PlainPtr
  lda #Crossing
  sta CrossPtr
  lda #$FFF0
  sta EdgePtr
  StoreLongPointer FrameVector, FrameWorkEven
  lda #.loword(StateIdle)
  sta StateVector
  EnableNmi
  jml MainLoop

; A direct page: a word, a pointer to PageData, a long pointer to the indexed data, and bytes.
PageTemplate:
  .word $1234, PageData
  .faraddr $7E0000 + Plain
  .byte $00
  .word $0101, $0202, $0303, $0404
PageTemplateEnd:

; Saves what the frame's work may change and calls it with the direct page and the data bank at 0.
Nmi:
  EnterHandler
  rep #$20
  jsl CallFrame
  LeaveHandler

CallFrame:
  jml [FrameVector]

; Bank $00's words at the offsets that bank $84 reads its pointers from: the right ones.
.segment "POINTERS"
  .word .loword(RomJumped)
  .res 14
  .faraddr RomLongJumped

; Bank $00's words at the offsets of the tables in banks $81 and $82: not the tables.
.segment "OTHERSTAGES"
  .word .loword(WrongStage), .loword(WrongStage), .loword(WrongStage), .loword(WrongStage)

.segment "OTHERKINDS"
  .word .loword(WrongKind), .loword(WrongKind), .loword(WrongKind), .loword(WrongKind)

; --- Bank $81: the main loop ----------------------------------------------------------------------
.segment "MAIN"
MainLoop:
  .a16
  .i16
  lda FrameDone
  beq MainLoop
  stz FrameDone
  inc Loops
  phk
  plb
  ldx Stage
  jsr (.loword(Stages),x)
  lda Stage
  inc
  inc
  and #$0006
  sta Stage
  jsl Actors
  jsl StateStep
  jsl RomJumps84
  jsl IndexedLoops
  jsl DirectLoops
  jsl EdgeReads
  ShowAsBackdrop Sum
  jmp MainLoop

StageOne:
  inc StageCounts
  rts

StageTwo:
  inc StageCounts + 2
  rts

StageThree:
  inc StageCounts + 4
  rts

StageFour:
  inc StageCounts + 6
  rts

WrongStage:
  inc Wrong
  rts

; From $F0FA, so that the last word lies in the next page.
.segment "STAGES"
Stages:
  .word .loword(StageOne), .loword(StageTwo), .loword(StageThree), .loword(StageFour)

; --- Bank $82: the actors' kinds, by 8-bit index ------------------------------------------------
.segment "ACTORS"
Actors:
  .a16
  .i16
  lda Frame
  and #$0003
  eor #$0003
  asl
  sta Kind
  sep #$10
  ldx Kind
  jmp (.loword(Kinds),x)

KindWalker:
  inc KindCounts
  bra KindDone

KindFlyer:
  inc KindCounts + 2
  bra KindDone

KindJumper:
  inc KindCounts + 4
  bra KindDone

KindBoss:
  inc KindCounts + 6
KindDone:
  rep #$10
  rtl

WrongKind:
  inc Wrong
  rep #$10
  rtl

; From $F1FC, so that the last two words lie in the next page.
.segment "KINDS"
Kinds:
  .word .loword(KindWalker), .loword(KindFlyer), .loword(KindJumper), .loword(KindBoss)

; --- Bank $83: the state, through a vector in low work RAM ----------------------------------------
.segment "STATES"
StateStep:
  .a16
  .i16
  lda Pad
  and #$0080                    ; A
  beq @idle
  lda #.loword(StateAttack)
  bra @set
@idle:
  lda #.loword(StateIdle)
@set:
  sta StateVector
  pea $7E7E
  plb
  plb
  jmp (StateVector)

StateIdle:
  inc StateCounts
  rtl

StateAttack:
  inc StateCounts + 2
  rtl

; --- Bank $84: pointers that bank $00 holds in ROM ------------------------------------------------
.segment "ROMJUMPS"
RomJumps84:
  .a16
  .i16
  phk
  plb
  jmp ($9000)

RomJumped:
  inc RomJumps
  jml [$9010]

WrongRom:
  inc Wrong
  rtl

; The same offsets in this bank: other words.
.segment "LOOKALIKES"
  .word .loword(WrongRom)
  .res 14
  .faraddr WrongRomLong

; --- Bank $85: the indexed loops, with the data bank at $7E --------------------------------------
.segment "INDEXED"
RomLongJumped:
  inc RomLongJumps
  rtl

WrongRomLong:
  inc Wrong
  rtl

IndexedLoops:
  .a16
  .i16
  phd
  lda #$0000
  tcd
  sep #$30
  .a8
  .i8
  lda #$7E
  pha
  plb
  ldx #$30
  ldy #$30

  ; Only the turn of the loop.
  BeginTimed 0, @empty
  EndTimed 0, @empty

  ; Reads with 8-bit indexes, in their page and out of it.
  BeginTimed 1, @reads8
  lda a:Plain,x
  lda a:Plain,y
  lda (PlainPtr),y
  EndTimed 1, @reads8
  BeginTimed 2, @reads8cross
  lda a:Crossing,x
  lda a:Crossing,y
  lda (CrossPtr),y
  EndTimed 2, @reads8cross

  ; The same with 16-bit indexes, which always take the cycle.
  rep #$10
  .i16
  ldx #$0030
  ldy #$0030
  BeginTimed 3, @reads16
  lda a:Plain,x
  lda a:Plain,y
  lda (PlainPtr),y
  EndTimed 3, @reads16
  BeginTimed 4, @reads16cross
  lda a:Crossing,x
  lda a:Crossing,y
  lda (CrossPtr),y
  EndTimed 4, @reads16cross

  ; Writes and read-modify-writes with 8-bit indexes, which always take it too.
  sep #$10
  .i8
  BeginTimed 5, @writes
  sta a:Plain,x
  sta a:Plain,y
  sta (PlainPtr),y
  inc a:Plain,x
  EndTimed 5, @writes
  BeginTimed 6, @writescross
  sta a:Crossing,x
  sta a:Crossing,y
  sta (CrossPtr),y
  inc a:Crossing,x
  EndTimed 6, @writescross

  ; What the loops left behind.
  rep #$30
  .a16
  .i16
  lda a:Plain + $30
  clc
  adc a:Crossing + $31
  adc f:Sum
  sta f:Sum
  pld
  rtl

; --- Bank $86: the direct-page loops, with the data bank at $00 ------------------------------------
.segment "DIRECT"
DirectLoops:
  .a16
  .i16
  phd
  lda #AlignedPage
  tcd
  sep #$30
  .a8
  .i8
  lda #$00
  pha
  plb
  jsr DirectPass
  rep #$20
  .a16
  lda #OddPage
  tcd
  sep #$20
  .a8
  jsr DirectPass
  rep #$30
  .a16
  .i16
  pld
  rtl

; Times the direct-page forms once with the page at AlignedPage, pass 7, and once off a page
; boundary, pass 8, adding what they read to DirectSum.
DirectPass:
  .a8
  .i8
  ldx #$02
  ldy #$04
  tdc
  and #$FF
  beq @aligned
  BeginTimed 8, @odd
  jsr DirectReads
  EndTimed 8, @odd
  rts
@aligned:
  BeginTimed 7, @even
  jsr DirectReads
  EndTimed 7, @even
  rts

DirectReads:
  clc
  lda $00
  adc ($02)
  adc [$04]
  adc ($02),y
  adc [$04],y
  adc $08,x
  adc ($06,x)
  adc a:DirectSum
  sta a:DirectSum
  rts

; --- Bank $87: reads over the end of a bank and through the stack, and the odd frames' work ------
.segment "FAR"
EdgeReads:
  .a16
  .i16
  phd
  lda #$0000
  tcd
  sep #$20
  .a8
  lda #$7E
  pha
  plb
  rep #$20
  .a16
  ldy #$2020
  lda (EdgePtr),y
  sta EdgeIndirect
  ldx #$2020
  lda a:$FFF0,x
  sta EdgeAbsolute
  ; The squares, through a pointer pushed as an argument, in this bank.
  phk
  plb
  pea .loword(Squares)
  stz PushedSum
  ldy #SquaresEnd - Squares - 2
@add:
  lda (1,s),y
  clc
  adc PushedSum
  sta PushedSum
  dey
  dey
  bpl @add
  pla
  lda PushedSum
  eor Sum
  sta Sum
  pld
  rtl

Squares:
  .word 1, 4, 9, 16, 25, 36, 49, 64, 81, 100, 121, 144, 169, 196, 225, 256
SquaresEnd:

; The frame's work on odd frames, and below it on even ones in bank $86.
FrameWorkOdd:
  .a16
  .i16
  inc FrameCounts + 2
  StoreLongPointer FrameVector, FrameWorkEven
FrameWork:
  sep #$20
  ReadPadAfterAutoRead Pad
  inc Frame
  inc FrameDone
  rtl

.segment "DIRECT"
FrameWorkEven:
  .a16
  .i16
  inc FrameCounts
  StoreLongPointer FrameVector, FrameWorkOdd
  jml FrameWork

; The header names NmiVector and ResetVector in bank $00, from which they jump to bank $80.
FastHeader "INDIRECT AND PENALTY ", $30, $00, $09, $00
