; A cartridge as a C compiler for this CPU writes one: every function that needs locals opens a
; frame on the stack and moves the direct page onto it, so that its locals and the arguments that
; its caller pushed are reached by direct-page addresses; small helpers read their arguments by
; stack-relative addresses instead; the caller pops what it pushed. Functions are called by JSL
; across banks and by JSR within one, and a library routine takes its two arguments from the words
; that follow the JSL and returns past them, and another the word that follows a JSR.
;
; The main loop folds a table of 1024 words into a checksum, a call chain six deep for each word,
; which takes several frames; every 64 words it runs a game frame too, a chain of calls eight deep
; with a recursive sum whose depth the pad and the frame set, up to 71. The vertical-blank NMI and
; a timer IRQ that moves about the screen cut into those chains; both handlers call functions of
; the same kind, and note how far below the main loop's the stack was when they came.
;
; Frames: after `phd / tsc / sec / sbc #L / tcs / tcd`, the locals lie at 1 to L, the caller's
; direct page at L+1, the return address at L+3 and the arguments from L+6 (L+5 after a JSR), the
; first argument nearest. Results come back in A.
;
; The backdrop's colour is the game frame's score.
.p816
.smart
.include "native.inc"

; Work RAM, above the direct page, so that framed functions reach it by absolute addresses.
Frame     = $0200               ; word: NMIs taken
Irqs      = $0202               ; word: IRQs taken
Pad       = $0204               ; word: the first pad, as auto-read
Depth     = $0206               ; word: how deep the last game frame's sum went
Score     = $0208               ; word: what the last game frame came to
Check     = $020A               ; word: the checksum of the last pass over the table
Passes    = $020C               ; word: passes of the main loop
DeepNmis  = $020E               ; word: NMIs that came three calls down or more
DeepIrqs  = $0210               ; word: the same, of IRQs
Lowest    = $0212               ; word: the lowest stack that an interrupt came to
IrqLine   = $0214               ; word: the line of the next IRQ
IrqDot    = $0216               ; word: its dot
Calls     = $0218               ; word: calls of the recursive sum
Vblank    = $021A               ; word: what the vertical-blank work added up
IrqSum    = $021C               ; word: what the IRQ's work added up
Actors    = $0220               ; 4 words: the actors' positions
WorkEnd   = $0240

StackTop  = $1FFF
Deep      = StackTop - $20      ; an interrupt that finds S below this came three calls down

TableWords = 1024

Header "FRAMES ON THE STACK  ", Irq

; Opens a frame of `locals` bytes and points the direct page at it.
.macro Enter locals
  phd
  tsc
  sec
  sbc #locals
  tcs
  tcd
.endmacro

; Closes it, keeping the result that X holds in A.
.macro Leave locals
  tsc
  clc
  adc #locals
  tcs
  pld
  txa
.endmacro

; In an interrupt handler, with the nine bytes it saved on the stack: counts the interrupt in
; `counter` if it came three calls down or more, and keeps the lowest stack it came to.
.macro NoteDepth counter
.local shallow, higher
  tsc
  clc
  adc #9 + 4                    ; what the handler and the interrupt pushed
  cmp Lowest
  bcs higher
  sta Lowest
higher:
  cmp #Deep
  bcs shallow
  inc counter
shallow:
.endmacro

; --- Bank $00 ------------------------------------------------------------------------------------
.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords Frame, WorkEnd
  lda #StackTop
  sta Lowest
  lda #100
  sta IrqLine
  sta $4209                     ; VTIME
  lda #40
  sta IrqDot
  sta $4207                     ; HTIME
  sep #$20
  lda #$B1
  sta $4200                     ; NMI, the IRQ at HTIME of VTIME, and the pads' auto-read
  rep #$20
  cli

; for (;;) check = checksum(table, TableWords);
MainLoop:
  pea TableWords
  pea .bankbyte(Table)
  pea .loword(Table)
  jsl Checksum
  tax
  tsc
  clc
  adc #6
  tcs
  stx Check
  inc Passes
  ShowAsBackdrop Score
  jmp MainLoop

; int game_frame(int pad, int frame)
GF_sum   = 1
GF_pad   = 8
GF_frame = 10
GameFrame:
  Enter 2
  lda GF_frame
  pha
  jsr UpdateActors
  plx
  ldx #0
  jsr (Adders,x)                ; through a table, the word after the call still its argument
  .word $0009
  sta GF_sum
  lda GF_frame
  pha
  lda GF_pad
  pha
  jsr DepthFor
  plx
  plx
  sta Depth
  pha
  jsl SumDown
  plx
  clc
  adc GF_sum
  jsl AddInline
  .word $0003, $0005
  tax
  Leave 2
  rtl

; static int depth_for(int pad, int frame): 2 to 9 by the frame; with B, 20 to 51, and with A, 40
; to 71.
DepthFor:
  lda 5,s
  ldx #$0007
  ldy #2
  lda 3,s
  bit #$0080
  beq @notA
  ldx #$001F
  ldy #40
  bra @add
@notA:
  bit #$8000
  beq @add
  ldx #$001F
  ldy #20
@add:
  txa
  and 5,s
  sta 5,s                       ; frame & mask
  tya
  clc
  adc 5,s
  rts

; static int update_actors(int frame): the actors' scores added up.
UpdateActors:
  lda #$0000
  pha                           ; sum
  ldx #$0000
@each:
  phx                           ; i
  lda 7,s                       ; frame
  pha
  phx
  jsl ActorThink
  plx
  plx
  clc
  adc 3,s
  sta 3,s
  plx
  inx
  cpx #4
  bne @each
  pla
  rts

; int mul16(int a, int b), by shifts and adds, clamped.
MU_product = 1
MU_a       = 3
MU_arg_a   = 10
MU_arg_b   = 12
Mul16:
  Enter 4
  stz MU_product
  lda MU_arg_a
  sta MU_a
  lda MU_arg_b
@bit:
  beq @done
  lsr
  sta MU_arg_b
  bcc @skip
  lda MU_product
  clc
  adc MU_a
  sta MU_product
@skip:
  asl MU_a
  lda MU_arg_b
  bra @bit
@done:
  lda MU_product
  pha
  jsr Clamp
  plx
  tax
  Leave 4
  rtl

; static int clamp(int v): below $4000, with the library's bias added.
Clamp:
  lda 3,s
  cmp #$4000
  bcc @below
  and #$3FFF
@below:
  jsl AddInline
  .word $0011, $0100
  rts

Adders:
  .addr AddNear

; A + the word after the JSR; returns past it.
AddNear:
  plx                           ; the address of the JSR's last byte
  clc
  adc a:1,x
  inx
  inx
  phx
  rts

; A + the two words after the JSL; returns past them.
AddInline:
  tay
  pla                           ; the address of the JSL's last byte
  tax
  sep #$20
  pla                           ; its bank
  rep #$20
  phd
  pha
  phx
  tsc
  tcd                           ; [1] is that address, long
  tya
  ldy #1
  clc
  adc [1],y
  ldy #3
  clc
  adc [1],y
  tay
  lda 1
  clc
  adc #4                        ; past the two words
  tax
  pla
  pla                           ; the bank, in the low byte
  pld
  sep #$20
  pha
  rep #$20
  phx
  tya
  rtl

; int checksum(const int far *table, int words): every 64 words, a game frame runs too.
CK_at     = 1
CK_sum    = 3
CK_table  = 10
CK_words  = 14
Checksum:
  Enter 4
  stz CK_sum
  stz CK_at
@each:
  ldy CK_at
  lda [CK_table],y
  pha
  lda CK_sum
  pha
  jsl Fold
  sta CK_sum
  plx
  plx
  lda CK_at
  and #$007E
  bne @next
  lda Frame
  pha
  lda Pad
  pha
  jsl GameFrame
  sta Score
  plx
  plx
@next:
  lda CK_at
  inc
  inc
  sta CK_at
  lsr
  cmp CK_words
  bcc @each
  ldx CK_sum
  Leave 4
  rtl

; int vblank_work(int frame)
VB_v     = 1
VB_frame = 8
VblankWork:
  Enter 2
  lda VB_frame
  pha
  jsr Clamp
  plx
  sta VB_v
  lda Vblank
  clc
  adc VB_v
  tax
  Leave 2
  rtl

; static int irq_work(int line)
IrqWork:
  lda 3,s
  pha
  jsr Clamp
  plx
  eor IrqSum
  rts

Nmi:
  SaveForHandler
  lda $4210                     ; acknowledges the NMI
  rep #$20
  inc Frame
  NoteDepth DeepNmis
  sep #$20
  ReadPadAfterAutoRead Pad
  lda Frame
  pha
  jsl VblankWork
  plx
  sta Vblank
  LeaveHandler

; Each IRQ moves the next one down by 53 lines and along by 97 dots.
Irq:
  SaveForHandler
  lda $4211                     ; acknowledges the IRQ
  rep #$20
  inc Irqs
  NoteDepth DeepIrqs
  lda IrqLine
  pha
  jsr IrqWork
  plx
  sta IrqSum
  MoveTimerIrq IrqLine, IrqDot, 53, 97, 200
  LeaveHandler

Ignore:
  rti

; --- Bank $01 ------------------------------------------------------------------------------------
.segment "FAR"
; int actor_think(int i, int frame): moves actor i and scores it.
AT_v     = 1
AT_score = 3
AT_i     = 10
AT_frame = 12
ActorThink:
  Enter 4
  lda AT_i
  asl
  tax
  lda Actors,x
  clc
  adc AT_frame
  sta AT_v
  pha
  jsr Scale
  plx
  sta AT_score
  lda AT_i
  asl
  tax
  lda AT_score
  and #$0007
  clc
  adc Actors,x
  sta Actors,x
  ldx AT_score
  Leave 4
  rtl

; static int scale(int v)
SC_v   = 1
SC_arg = 7
Scale:
  Enter 2
  lda SC_arg
  and #$00FF
  pha
  lda SC_arg
  lsr
  lsr
  pha
  jsl Mul16
  plx
  plx
  sta SC_v
  ldx SC_v
  Leave 2
  rts

; int sum_down(int n): the products of 1 to n by 3, added up.
SD_sum = 1
SD_n   = 8
SumDown:
  Enter 2
  inc Calls
  ldx #$0000
  lda SD_n
  beq @leave
  dec
  pha
  jsl SumDown
  plx
  sta SD_sum
  pea 3
  lda SD_n
  pha
  jsl Mul16
  plx
  plx
  clc
  adc SD_sum
  tax
@leave:
  Leave 2
  rtl

; int fold(int sum, int word)
FO_v    = 1
FO_sum  = 8
FO_word = 10
Fold:
  Enter 2
  lda FO_word
  pha
  jsr Rotate
  plx
  eor FO_sum
  sta FO_v
  and #$000F
  pha
  lda FO_v
  pha
  jsl Mul16
  plx
  plx
  clc
  adc FO_v
  tax
  Leave 2
  rtl

; static int rotate(int v): three bits to the left.
Rotate:
  lda 3,s
  asl
  adc #0
  asl
  adc #0
  asl
  adc #0
  rts

Table:
.repeat TableWords, i
  .word (i * 7919 + 13) & $FFFF
.endrepeat
