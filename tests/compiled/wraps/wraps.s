; A cartridge on a HiROM board with fast ROM, in the way of a game whose decompressor and table code
; walk buffers bigger than a page and let the CPU's address arithmetic carry them over the edges:
; its packed stream lies across the end of bank $C1 into bank $C2, and it unpacks it into a window
; of work RAM that runs from $7E:FF81 into bank $7F. The unpacker reads the stream by long
; addresses plus X and writes by absolute addresses plus Y in the data bank; a checker walks the
; window back with 8-bit index registers; other passes sum the stream through a long pointer in the
; direct page plus Y, and the window through a pointer plus Y, through a pointer passed on the
; stack, and through the direct page moved to $FFC1, where dp,X runs over the top of bank $00 back
; to $0000. It reads pointers kept at the last offset of a direct page, words whose two bytes lie in
; two banks or across the end of the direct page, and copies the end of the stream's bank by block
; moves whose source or destination runs up to $FFFF, one of them on past it.
;
; The NMI handler reads the pad and counts the frame; the main loop waits for it, runs the passes
; and adds their results up. The backdrop's colour is that sum.
.p816
.smart
.include "native.inc"

; Work RAM in bank $00, the low 8 KB that banks $7E and $00 share.
Low        = $0000              ; 128 bytes set at reset, which the direct page at $FFC1 reads
EdgePtr    = $0001              ; long: $C1:FFFD, read with the direct page at $FF02
WindowPtr  = $0080              ; word: where the byte checker starts in the window
StreamPtr  = $0084              ; long: where the long-pointer sum starts in the stream
PagePtr    = $02FF              ; long: $7E:FFF9, at the last offset of the direct page at $0200
Frame      = $0400              ; word: NMIs taken
FrameDone  = $0402              ; word: set by the NMI, cleared by the main loop
Pad        = $0404              ; word: the first pad
Key        = $0406              ; word: what the unpacker added to each word of this pass
Sum8       = $0408              ; word: the window summed with 8-bit index registers
SumLong    = $040A              ; word: the stream summed through [StreamPtr],y
XorBytes   = $040C              ; word: the window's bytes from $7E:FFF1 to $7F:0010, xored
DpWrap     = $040E              ; word: the direct page at $FFC1 summed by dp,X over $FFFF
DpEndWrap  = $0410              ; word: the word at its offset $3E, $00:FFFF and $00:0000
EdgeWord   = $0412              ; word: [EdgePtr],y at $C1:FFFF and $C2:0000
StackSum   = $0414              ; word: the window summed through a pointer on the stack
StackPtr   = $0416              ; word: that pointer
PtrWord    = $0418              ; word: (PagePtr),y at $7E:FFFF and $7F:0000
PtrLong    = $041A              ; word: [PagePtr],y
DpEndRam   = $041C              ; word: offset $FF of the direct page at $0200
DpEndRom   = $041E              ; word: offset $FF of the direct page at $8000, in ROM
IncWord    = $0420              ; word: the window's word at $7E:FFFF, once incremented there
PtrX       = $0422              ; word: (dp,x) with the pointer at $FF02 + $F0 + $0F, at $0001
Passes     = $0424              ; word: passes of the main loop
Checksum   = $0426              ; word: the sum of the words from Key up to here
WorkEnd    = $0428

; Work RAM in banks $7E and $7F, which the passes reach through the data bank.
Window     = $FF81              ; 256 bytes from $7E:FF81 up to $7F:0080
NarrowSum  = $7F00E0            ; word: Sum8 again, stored by an 8-bit Y
TailCopy   = $0100              ; 64 bytes in bank $7F: the stream's bank from $FFC0 up to $FFFF
WrapCopy   = $0200              ; 32 bytes in bank $7F: the same from $FFF0, on to $C1:000F
TopCopy    = $FFC0              ; 64 bytes in bank $7F, up to $7F:FFFF: TailCopy again

Stream     = $C1F000
Packed     = Stream + $FC0      ; $C1:FFC0

; --- Bank $C0 from $8000, which bank $00 reaches too ---------------------------------------------
.segment "CODE"
FastVectors

Reset:
  EnterNativeModeFast
  ClearWords Frame, WorkEnd
  ldx #$7E
@fill:
  txa
  xba
  eor #$C3A5
  sta Low,x
  dex
  dex
  bpl @fill
  lda #.loword(Packed + $3D)
  sta EdgePtr
  lda #.bankbyte(Packed)
  sta EdgePtr + 2
  lda #$FFF9
  sta PagePtr
  lda #$007E
  sta PagePtr + 2
  EnableNmi

MainLoop:
  AwaitFrame FrameDone
  jsr Unpack
  jsr CheckNarrow
  jsr SumStream
  jsr XorWindow
  jsr SumOverTop
  jsr ReadEdges
  jsr SumThroughStack
  jsr CopyTail
  jsr AddUp
  inc Passes
  ShowAsBackdrop Checksum
  bra MainLoop

; Each word of the stream from $C1:FFC1, plus the pass's key, into the window, 128 words in all.
Unpack:
  phb
  lda Frame
  asl
  adc Frame
  eor Pad
  sta Key
  pea $7E7E
  plb
  plb
  ldx #$0000
  txy
@word:
  lda f:Packed + 1,x
  clc
  adc Key
  sta Window,y
  inx
  inx
  iny
  iny
  cpx #$0100
  bne @word
  plb
  rts

; With 8-bit index registers: the window's words from $7E:FFC1 and from $7E:FF81, X from $00 up to
; $FE, added up.
CheckNarrow:
  phb
  pea $7E7E
  plb
  plb
  sep #$10
  ldx #$00
  txa
@word:
  clc
  adc $FFC1,x
  clc
  adc f:$7E0000 | Window,x
  inx
  inx
  bne @word
  ldy #$F0
  sta a:.loword(NarrowSum - $F0),y ; $7E:FFF0 + $F0
  sta Sum8
  rep #$10
  plb
  rts

; 32 words of the stream through a long pointer, from $C1:FFE1 less up to 30 bytes by the frame.
SumStream:
  lda Frame
  and #$001E
  eor #$FFFF
  sec
  adc #.loword(Packed + $21)
  sta StreamPtr
  lda #.bankbyte(Packed)
  sta StreamPtr + 2
  ldy #$0000
  tya
@word:
  clc
  adc [StreamPtr],y
  iny
  iny
  cpy #$0040
  bne @word
  sta SumLong
  rts

; With an 8-bit accumulator: the window's bytes from $7E:FFF1 up to $7F:0010, xored.
XorWindow:
  phb
  pea $7E7E
  plb
  plb
  lda #$FFF1
  sta WindowPtr
  sep #$20
  ldy #$0000
  tya
@byte:
  eor (WindowPtr),y
  iny
  cpy #$0020
  bne @byte
  sta XorBytes
  stz XorBytes + 1
  rep #$20
  plb
  rts

; The direct page at $FFC1: 48 words from its offset $20, the first ones in ROM below $00:FFFF and
; the rest in work RAM from $0000 on, where the sum runs over the top of bank $00.
SumOverTop:
  phd
  lda #$FFC1
  tcd
  ldx #$0000
  txa
@word:
  clc
  adc $20,x
  inx
  inx
  cpx #$0060
  bne @word
  sta DpWrap
  lda $3E
  sta DpEndWrap
  pld
  rts

; Words at the ends of direct pages and of banks, one of them incremented in place, and through
; pointers kept at a page's last offset or beyond the top of bank $00.
ReadEdges:
  phd
  phb
  lda #$0200
  tcd
  lda $FF
  sta DpEndRam
  pea $7E7E
  plb
  plb
  ldy #$0006
  lda ($FF),y
  sta PtrWord
  ldy #$0010
  lda [$FF],y
  sta PtrLong
  inc a:$FFFF                   ; over $7E:FFFF into $7F:0000, and back
  lda a:$FFFF
  sta IncWord
  dec a:$FFFF
  lda #$8000
  tcd
  lda $FF
  sta DpEndRom
  lda #$FF02
  tcd
  ldy #$0002
  lda [$FF],y
  sta EdgeWord
  ldx #$000F
  lda ($F0,x)                   ; the pointer at $0001, over the top of bank $00
  sta PtrX
  plb
  pld
  rts

; int sum_words(const int *p, int n) as a C compiler inlines it: 16 words of the window, from
; $7E:FFF1 less up to 14 bytes by the frame, through the pointer on the stack.
SumThroughStack:
  phb
  pea $7E7E
  plb
  plb
  lda Frame
  and #$000E
  eor #$FFFF
  sec
  adc #$FFF1
  pha
  ldy #$0000
  tya
@word:
  clc
  adc ($01,s),y
  iny
  iny
  cpy #$0020
  bne @word
  sta StackSum
  pla
  sta StackPtr
  plb
  rts

; The end of the stream's first bank copied into bank $7F: by MVN from $FFC0 up to $FFFF, by MVN
; from $FFF0, which goes on at $C1:0000, and by MVP back from that copy up to $7F:FFFF.
CopyTail:
  phb
  ldx #$FFC0
  ldy #TailCopy
  lda #$003F
  mvn #.bankbyte(Packed), #$7F
  ldx #$FFF0
  ldy #WrapCopy
  lda #$001F
  mvn #.bankbyte(Packed), #$7F
  ldx #TailCopy + $3F
  ldy #TopCopy + $3F
  lda #$003F
  mvp #$7F, #$7F
  plb
  rts

AddUp:
  ldx #Checksum - Key - 2
  lda #$0000
@word:
  clc
  adc Key,x
  dex
  dex
  bpl @word
  sta Checksum
  rts

Nmi:
  SaveForHandler
  lda $4210                     ; acknowledges the NMI
  ReadPadAfterAutoRead Pad
  inc Frame
  lda #$0001
  sta FrameDone
  LeaveHandler

; --- Bank $C1 from $0000, where a block move from $C1:FFFF goes on -------------------------------
.segment "WRAPTO"
.repeat 256, i
  .byte (i * 13 + $41) & $FF
.endrepeat

; --- The packed stream, from $C1:F000 over the end of the bank to $C2:0FFF -----------------------
.segment "STREAM"
.repeat $2000, i
  .byte (i * 37 + i / 256 * 11 + 5) & $FF
.endrepeat

; --- The header, as a HiROM board with fast ROM and 256 KB has it ---------------------------------
FastHeader "WRAPS                ", $31, $00, $08, $00
