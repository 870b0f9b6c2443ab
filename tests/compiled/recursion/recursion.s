; A cartridge as a C compiler for this CPU writes it, and a game of the kind that such a compiler
; was used for: each function opens a frame on the stack for its locals (TSC, SBC, TCS) and points
; the direct page at it (TCD), takes its arguments from there or by stack-relative addresses,
; passes words on by PEI, and finds its data in ROM by PER. Globals live in work RAM above the
; direct page and are reached by absolute addresses.
;
; Every pass of the main loop rebuilds a small map, fills its open region from a corner by a
; recursive flood fill that nests up to about two hundred calls deep, and then evaluates the level's
; script expressions with a recursive-descent evaluator, some of them nested far in parentheses and
; negations. A pass takes longer than a frame, so that the NMI, which counts the frames and reads the
; pad, comes in while the recursion is deep. The backdrop's colour is the cells filled so far.
.p816
.smart
.include "native.inc"

; Work RAM, from $0300.
Frame      = $0300              ; word: frames counted by the NMI
FrameDone  = $0302              ; word: set by the NMI, cleared by the main loop
Pad        = $0304              ; word: the first pad, as auto-read
Cells      = $0306              ; word: cells filled in this pass
LastCells  = $0308              ; word: cells filled in the last pass
TotalCells = $030A              ; word: cells filled in all passes
Passes     = $030C              ; word: passes of the main loop
Depth      = $030E              ; word: calls now open
MaxDepth   = $0310              ; word: the most calls ever open at once
DeepestS   = $0312              ; word: the lowest S seen in a call
NmiDepth   = $0314              ; word: the most calls open when the NMI came in
NmiS       = $0316              ; word: the lowest S seen in the NMI
Cursor     = $0318              ; word: where the evaluator reads
Column     = $031A              ; word: the map's inner wall
Gap        = $031C              ; word: the row where that wall is open
Results    = $0320              ; 3 words: what the scripts evaluated to
Checksum   = $0326              ; word: all results, mixed
ScriptJmp  = $0328              ; 3 words: where a script's error goes back to, as setjmp keeps it
Errors     = $032E              ; word: scripts given up on an error
Failed     = $0330              ; 2 words: where the erroneous scripts went wrong
Map        = $0400              ; 16 by 16 bytes: 1 a wall, 2 filled, 0 open
MapEnd     = $0500

Header "RECURSION IN C       "

; What the compiler puts at the start of a function: the caller's direct page saved, `size` bytes of
; locals on the stack, and the direct page on them, so that the first local is at 1.
.macro OpenFrame size
  phd
  tsc
  sec
  sbc #size
  tcs
  tcd
.endmacro

; And at its end: the locals let go and the caller's direct page back. A is lost on the way, so a
; value to return waits in X.
.macro CloseFrame size
  tsc
  clc
  adc #size
  tcs
  pld
.endmacro

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords Frame, MapEnd
  lda #$1FFF
  sta a:DeepestS
  sta a:NmiS
  EnableNmi

MainLoop:
  lda a:FrameDone
  beq MainLoop
  stz a:FrameDone
  jsr BuildMap
  stz a:Cells
  pea 1                         ; y
  pea 1                         ; x
  jsr FloodFill
  pla
  pla
  lda a:Cells
  sta a:LastCells
  clc
  adc a:TotalCells
  sta a:TotalCells

  per Shallow
  jsr RunScript
  plx
  sta a:Results
  per Nested
  jsr RunScript
  plx
  sta a:Results + 2
  per Negated
  jsr RunScript
  plx
  sta a:Results + 4
  per Broken
  jsr RunScript
  plx
  sta a:Failed
  per DeeplyBroken
  jsr RunScript
  plx
  sta a:Failed + 2
  lda a:Results + 4
  asl
  eor a:Results + 2
  asl
  eor a:Results
  adc a:Checksum
  sta a:Checksum

  inc a:Passes
  ShowAsBackdrop TotalCells
  jmp MainLoop

; void build_map(void): walls round the edge, and an inner wall at a column that moves with the
; frames, open at one row unless B is held.
BuildMap:
  sep #$20
  ldx #MapEnd - Map - 1
@cell:
  txa
  and #$0F
  beq @wall
  cmp #$0F
  beq @wall
  cpx #$0010
  bcc @wall
  cpx #$00F0
  bcs @wall
  lda #0
  bra @put
@wall:
  lda #1
@put:
  sta a:Map,x
  dex
  bpl @cell
  rep #$20
  lda a:Frame
  and #$0007
  clc
  adc #5
  sta a:Column
  lda a:Frame
  lsr
  lsr
  lsr
  and #$0007
  clc
  adc #2
  sta a:Gap
  ldy #1
@row:
  cpy a:Gap
  bne @solid
  bit a:Pad                     ; B is the top bit
  bpl @next
@solid:
  tya
  asl
  asl
  asl
  asl
  clc
  adc a:Column
  tax
  sep #$20
  lda #1
  sta a:Map,x
  rep #$20
@next:
  iny
  cpy #15
  bcc @row
  rts

; int cell_index(int x, int y), by stack-relative addresses alone.
CellIndex:
  lda 5,s
  asl
  asl
  asl
  asl
  clc
  adc 3,s
  rts

; void flood_fill(int x, int y): its locals at 1 and 3, the saved direct page at 5, the return
; address at 7, x at 9 and y at 11.
FloodFill:
  OpenFrame 4
  jsr Deeper
  pei (11)
  pei (9)
  jsr CellIndex
  sta 1
  pla
  pla
  ldx 1
  sep #$20
  lda a:Map,x
  bne @closed
  lda #2
  sta a:Map,x
  rep #$20
  inc a:Cells
  pei (11)                      ; right
  lda 9
  inc
  pha
  jsr FloodFill
  pla
  pla
  lda 11                        ; down
  inc
  pha
  pei (9)
  jsr FloodFill
  tsc
  clc
  adc #4
  tcs
  pei (11)                      ; left
  lda 9
  dec
  pha
  jsr FloodFill
  pla
  pla
  lda 11                        ; up
  dec
  pha
  pei (9)
  jsr FloodFill
  pla
  pla
  bra @leave
@closed:
  rep #$20
@leave:
  dec a:Depth
  CloseFrame 4
  rts

; Counts a call in, and keeps how deep the calls and the stack have gone.
Deeper:
  inc a:Depth
  lda a:Depth
  cmp a:MaxDepth
  bcc @shallower
  sta a:MaxDepth
@shallower:
  tsc
  cmp a:DeepestS
  bcs @higher
  sta a:DeepestS
@higher:
  rts

; int run_script(const char* text): its value, or where it went wrong when an error sent it back
; by longjmp.
RunScript:
  lda 3,s
  sta a:Cursor
  pea ScriptJmp
  jsr SetJmp
  plx
  cmp #0
  bne @failed
  jsl Expr
  rts
@failed:
  stz a:Depth                   ; the calls that the error left
  inc a:Errors
  rts

; int setjmp(jmp_buf* buf): keeps S, the direct page and the return address in `buf`, and returns
; 0, or the value passed to longjmp.
SetJmp:
  lda 3,s
  tax
  tsc
  sta a:0,x
  tdc
  sta a:2,x
  lda 1,s
  sta a:4,x
  lda #0
  rts

; void longjmp(jmp_buf* buf, int value): returns from the setjmp that filled `buf` once more, with
; `value`, however deep the calls have gone since.
LongJmp:
  lda 5,s
  tay
  lda 3,s
  tax
  lda a:2,x
  tcd
  lda a:0,x
  tcs
  lda a:4,x
  sta 1,s
  tya
  rts

; int peek(void): the character at the cursor.
Peek:
  ldx a:Cursor
  lda a:$0000,x
  and #$00FF
  rts

; int expr(void): terms added and taken away. Its sum at 1. The evaluator's functions are built for
; the large memory model, and so called by JSL.
Expr:
  OpenFrame 2
  jsr Deeper
  jsl Term
  sta 1
@more:
  jsr Peek
  cmp #'+'
  beq @plus
  cmp #'-'
  bne @done
  inc a:Cursor
  jsl Term
  eor #$FFFF
  sec
  adc 1
  sta 1
  bra @more
@plus:
  inc a:Cursor
  jsl Term
  clc
  adc 1
  sta 1
  bra @more
@done:
  ldx 1
  brl Leave2

; int term(void): factors multiplied. Its product at 1.
Term:
  OpenFrame 2
  jsr Deeper
  jsl Factor
  sta 1
@more:
  jsr Peek
  cmp #'*'
  bne @done
  inc a:Cursor
  jsl Factor
  pha
  pei (1)
  jsr Multiply
  sta 1
  pla
  pla
  bra @more
@done:
  ldx 1
  bra Leave2

; int factor(void): a digit, the frame, the pad, a negated factor or an expression in parentheses.
; Its value at 1.
Factor:
  OpenFrame 2
  jsr Deeper
  jsr Peek
  inc a:Cursor
  cmp #'('
  bne @not_nested
  jsl Expr
  sta 1
  inc a:Cursor                  ; the closing parenthesis
  bra @done
@not_nested:
  cmp #'-'
  bne @not_negated
  jsl Factor
  eor #$FFFF
  inc
  sta 1
  bra @done
@not_negated:
  cmp #'p'
  bne @not_pad
  lda a:Pad
  xba
  and #$00FF
  sta 1
  bra @done
@not_pad:
  cmp #'f'
  bne @digit
  lda a:Frame
  and #$000F
  sta 1
  bra @done
@digit:
  sec
  sbc #'0'
  cmp #10
  bcs ScriptError
  sta 1
@done:
  ldx 1
; The shared end of the evaluator's functions, which are called far: a call counted out, the frame
; of two bytes let go, and X returned in A.
Leave2:
  dec a:Depth
  CloseFrame 2
  txa
  rtl

; Anything else that a factor meets is an error, and the script is given up where it stands.
ScriptError:
  lda a:Cursor
  pha
  pea ScriptJmp
  jsr LongJmp

; int multiply(int a, int b), by shifts and adds: its product at 1, the saved direct page at 3, the
; return address at 5, a at 7 and b at 9.
Multiply:
  OpenFrame 2
  stz 1
@bit:
  lda 7
  beq @done
  lsr 7
  bcc @next
  lda 1
  clc
  adc 9
  sta 1
@next:
  asl 9
  bra @bit
@done:
  ldx 1
  CloseFrame 2
  txa
  rts

; The level's scripts, each ended by a zero.
Shallow:
  .byte "2*(3+f)-p*2", 0
Nested:
  .repeat 40
  .byte "("
  .endrepeat
  .byte "f*3+p"
  .repeat 40
  .byte "+1)"
  .endrepeat
  .byte "*2", 0
Negated:
  .repeat 70
  .byte "-"
  .endrepeat
  .byte "(7-f)", 0
Broken:
  .byte "((2+3)*(4+?))", 0
DeeplyBroken:
  .repeat 50
  .byte "("
  .endrepeat
  .byte "1+-?", 0

; Counts the frame and reads the pad, and keeps how deep the main loop's calls were when it came.
Nmi:
  EnterHandler
  rep #$20
  inc a:Frame
  lda a:Depth
  cmp a:NmiDepth
  bcc @shallower
  sta a:NmiDepth
@shallower:
  tsc
  cmp a:NmiS
  bcs @higher
  sta a:NmiS
@higher:
  sep #$20
  ReadPadAfterAutoRead Pad
  lda #$0001
  sta a:FrameDone
  LeaveHandler

Ignore:
  rti
