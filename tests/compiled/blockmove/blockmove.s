; A cartridge as a C compiler for this CPU and its library write one: memcpy, memmove and memset
; are block moves. memcpy copies forwards by MVN; memmove copies backwards by MVP when the
; destination lies above the source and the two overlap; memset stores the value once and lets an
; MVN that overlaps itself by one byte carry it along; and a copy out of ROM is an MVN whose source
; bank is the ROM's, which leaves the data bank at the destination's until the library puts it
; back. Library routines take their arguments on the stack, pushed last to first, and the caller
; pops them.
;
; Each pass of the main loop copies 1 to 4 KB out of a table in the second ROM bank into work RAM,
; copies that to a second buffer, moves a third up by a few bytes over itself, and fills a fourth,
; each size and offset set by the pass. The moves take most of the CPU's time, so the NMI and a
; timer IRQ that moves about the screen come in the middle of them; each handler counts those
; times, and copies a few bytes of its own by MVN.
;
; The backdrop's colour is the sum of the last pass.
.p816
.smart
.include "native.inc"

; Work RAM in bank $00, which the code reaches by absolute addresses with the data bank at 0.
Frame      = $0200              ; word: NMIs taken
Irqs       = $0202              ; word: IRQs taken
Passes     = $0204              ; word: passes of the main loop
MidNmis    = $0206              ; word: NMIs that came in the middle of a block move
MidIrqs    = $0208              ; word: the same, of IRQs
IrqLine    = $020A              ; word: the line of the next IRQ
IrqDot     = $020C              ; word: its dot
Size       = $020E              ; word: this pass's size
Shift      = $0210              ; word: how far this pass moves the third buffer up
Sum        = $0212              ; word: the sum of the last pass
Pad        = $0214              ; word: the first pad
NmiSeen    = $0216              ; 16 bytes: what the NMI handler copied, from the first buffer
IrqSeen    = $0226              ; 16 bytes: what the IRQ handler copied, from the filled buffer
WorkEnd    = $0240

; Buffers in bank $7E, above what mirrors the low 8 KB.
Wram       = $7E
Copied     = $2000              ; 4 KB: out of ROM
Copy       = $3000              ; 4 KB: a copy of that
Moved      = $4000              ; 4 KB and some: moved up over itself
Filled     = $6000              ; 4 KB: set to a byte

StackTop   = $1FFF

Header "BLOCK MOVES          ", Irq

; --- Bank $00 ------------------------------------------------------------------------------------
.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords Frame, WorkEnd
  lda #90
  sta IrqLine
  sta $4209                     ; VTIME
  lda #30
  sta IrqDot
  sta $4207                     ; HTIME
  sep #$20
  lda #$B1
  sta $4200                     ; NMI, the IRQ at HTIME of VTIME, and the pads' auto-read
  rep #$20
  cli

MainLoop:
  jsr Pass
  inc Passes
  ShowAsBackdrop Sum
  bra MainLoop

; static void pass(void): the moves of one pass, their sizes and offsets set by the pass number.
Pass:
  lda Passes
  asl
  asl
  asl
  eor Passes
  and #$0BFF
  clc
  adc #$0400                    ; 1 KB to 4 KB - 1
  sta Size
  lda Passes
  and #$000F
  inc
  sta Shift

  ; memcpy_rom(Copied, Table + (passes & $3FF), size)
  lda Size
  pha
  lda Passes
  and #$03FF
  clc
  adc #.loword(Table)
  pha
  pea Copied
  jsl MemcpyRom
  plx
  plx
  plx

  ; memcpy(Copy, Copied, size)
  lda Size
  pha
  pea Copied
  pea Copy
  jsl Memcpy
  plx
  plx
  plx

  ; memmove(Moved + shift, Moved, size)
  lda Size
  pha
  pea Moved
  lda Shift
  clc
  adc #Moved
  pha
  jsl Memmove
  plx
  plx
  plx

  ; memset(Filled, passes, size)
  lda Size
  pha
  lda Passes
  pha
  pea Filled
  jsl Memset
  plx
  plx
  plx

  ; sum = Copy[size - 1] + Moved[shift] + Filled[size - 1], read by long addresses
  ldx Size
  dex
  lda f:Wram << 16 | Copy,x
  and #$00FF
  sta Sum
  ldx Shift
  lda f:Wram << 16 | Moved,x
  and #$00FF
  clc
  adc Sum
  sta Sum
  ldx Size
  dex
  lda f:Wram << 16 | Filled,x
  and #$00FF
  clc
  adc Sum
  sta Sum
  rts

; Arguments after a JSL and the PHB that each routine opens with: the first at 5,s, the second at
; 7,s, the third at 9,s.
ARG1 = 5
ARG2 = 7
ARG3 = 9

; The rest of a copy forwards, from bank `from` to bank `to`, with the data bank pushed: returns
; the destination.
.macro CopyForwards from, to
.local none
  lda ARG3,s
  beq none
  dec
  pha                           ; n - 1
  lda ARG2+2,s
  tax
  lda ARG1+2,s
  tay
  pla
  mvn #from, #to
none:
  plb
  lda 4,s
  rtl
.endmacro

; void *memcpy(void *dst, const void *src, size_t n), in the buffers' bank.
Memcpy:
  phb
  CopyForwards Wram, Wram

; void *memcpy_rom(void *dst, const void *rom_src, size_t n): out of the table's bank.
MemcpyRom:
  phb
  CopyForwards .bankbyte(Table), Wram

; void *memmove(void *dst, const void *src, size_t n): backwards when dst lies above src, else
; memcpy's.
Memmove:
  phb
  lda ARG3,s
  beq @none
  lda ARG1,s
  cmp ARG2,s
  bcc @forwards
  lda ARG3,s
  dec
  pha                           ; n - 1
  clc
  adc ARG2+2,s
  tax                           ; the source's last byte
  lda 1,s
  clc
  adc ARG1+2,s
  tay                           ; the destination's
  pla
  mvp #Wram, #Wram
@none:
  plb
  lda 4,s
  rtl
@forwards:
  plb
  jmp Memcpy

; void *memset(void *dst, int c, size_t n): the first byte stored, then carried along by an MVN
; one byte behind itself.
Memset:
  phb
  lda ARG1,s
  tax
  sep #$20
  lda #Wram
  pha
  plb
  lda ARG2,s
  sta a:0,x
  rep #$20
  lda ARG3,s
  cmp #2
  bcc @none
  txa
  inc
  tay                           ; dst + 1
  lda ARG3,s
  dec
  dec
  mvn #Wram, #Wram
@none:
  plb
  lda 4,s
  rtl

; With the nine bytes that SaveForHandler pushed and the four of the interrupt: counts in
; `counter` an interrupt that came while a block move stood at the address it returns to.
.macro NoteMidMove counter
.local other, moving
  rep #$30
  lda 9 + 4,s                   ; the interrupted bank, in the low byte
  and #$00FF
  bne other                     ; all the moves are in bank $00
  lda 9 + 2,s                   ; the interrupted address
  tax
  sep #$20
  lda a:0,x
  cmp #$54                      ; MVN
  beq moving
  cmp #$44                      ; MVP
  bne other
moving:
  rep #$20
  inc counter
other:
  rep #$20
.endmacro

Nmi:
  SaveForHandler
  lda $4210                     ; acknowledges the NMI
  rep #$20
  inc Frame
  NoteMidMove MidNmis
  sep #$20
  ReadPadAfterAutoRead Pad
  ; 16 bytes of the first buffer, at an offset set by the frame, for the vertical blank's work
  lda Frame
  and #$07F0
  clc
  adc #Copied
  tax
  ldy #NmiSeen
  lda #16 - 1
  mvn #Wram, #$00
  LeaveHandler

; Each IRQ moves the next one down by 61 lines and along by 89 dots.
Irq:
  SaveForHandler
  lda $4211                     ; acknowledges the IRQ
  rep #$20
  inc Irqs
  NoteMidMove MidIrqs
  ldx #Filled
  ldy #IrqSeen
  lda #16 - 1
  mvn #Wram, #$00
  MoveTimerIrq IrqLine, IrqDot, 61, 89, 210
  LeaveHandler

Ignore:
  rti

; --- Bank $01 ------------------------------------------------------------------------------------
.segment "FAR"
Table:
.repeat 5120, i
  .byte (i * 151 + i / 256 * 7 + 29) & $FF
.endrepeat
