; A cartridge written as a team that came from 8-bit machines writes a puzzle game in native mode,
; saving bytes wherever an old trick lets it. A BIT whose operand is the next instruction skips that
; instruction: BIT abs over a two-byte load, BIT # over a one-byte step while the accumulator is
; 8-bit, BIT dp over a one-byte flag setter; so one routine has two ways in, from the top through
; the BIT and straight at the instruction that it skips, and both are taken every frame, by calls,
; by branches, through a table of behaviours and by returning to a pushed address. A branch goes
; into the operand of a load, whose byte is an INC. A routine falls into the next one, which is
; also called on its own. The frame's routines each save the flags, set their own widths and leave
; through one shared PLP and RTS; and one helper serves both widths, its immediate operand a byte
; or a word, the byte after the short form being its RTS.
;
; The backdrop's colour is what the edges of the view add up to.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000; the direct page and the data bank are 0 throughout.
Frames    = $00                 ; word: counted by the NMI handler
Pad       = $02                 ; word: the first pad, as auto-read
Ready     = $04                 ; byte: set by the NMI handler, cleared by the main loop
Speed     = $05                 ; byte: the player's speed this frame, 1 walking or 2 running
Walked    = $06                 ; word: the player's speeds added up
Hunted    = $08                 ; word: the enemies' speeds added up, one walks and one runs
Column    = $0A                 ; byte: the player's column, nudged left and right
Nudges    = $0B                 ; byte: nudges counted
Wait      = $0C                 ; byte: frames to the next enemy
Waits     = $0E                 ; word: the waits added up
ScrollX   = $10                 ; word: the view's left edge
ScrollR   = $12                 ; word: its right edge
Edges     = $14                 ; word: the edges that the view's routines gave, added up
Edges8    = $16                 ; byte: the same, of the low bytes that they gave in 8 bits
Seen      = $18                 ; word: the carries of the flag routines in 16 bits, shifted in
Seen8     = $1A                 ; byte: the same in 8 bits
Attr      = $1B                 ; byte: a sprite's attributes, from the 8-bit form of Tint
AttrWord  = $1C                 ; word: its tile and attributes, from the 16-bit form
Row       = $1E                 ; byte: the falling piece's row
Placed    = $1F                 ; byte: times PlacePiece ran, which falls into DrawPiece
Drawn     = $20                 ; byte: times DrawPiece ran, either way
Total     = $22                 ; word: shown as the backdrop
Picked    = $24                 ; byte: the speeds of the enemy whose behaviour a table picks
WorkEnd   = $26

Header "OVERLAPPING CODE     "

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords $00, WorkEnd
  EnableNmi

; Each frame: the routines in 8 bits, in 16, and in an 8-bit accumulator with 16-bit indexes,
; entered from both widths.
MainLoop:
  sep #$20
.a8
@wait:
  lda Ready
  beq @wait
  stz Ready
  jsr Frame8
  jsr Frame16
  rep #$20
.a16
  jsr FrameMixed
  lda Edges
  eor Walked
  sta Total
  ShowAsBackdrop Total
  bra MainLoop

; The player and the enemies, with 8-bit registers.
Frame8:
  php
  sep #$30
.a8
.i8
  jsr PieceSpeed
  lda Speed
  clc
  adc Walked
  sta Walked
  bcc @walked
  inc Walked + 1
@walked:
  jsr SpeedWalk                 ; one enemy walks, another runs
  jsr AddHunted
  jsr SpeedRun
  jsr AddHunted
  lda Frames                    ; a third enemy's speed is its behaviour's, which the frame picks
  and #3
  asl a
  tax
  jsr (Behaviours,x)
  lda Speed
  clc
  adc Picked
  sta Picked
  jsr Steer
  lda Column                    ; and the column is nudged back and forth once
  jsr NudgeLeft
  lda Column
  jsr NudgeRight
  ldx #0
@flags:
  lda Pad,x                     ; A, and then B
  jsr Holds
  rol Seen8
  inx
  cpx #2
  bne @flags
  jsr ReturnTrue
  rol Seen8
  jsr ReturnFalse
  rol Seen8
  jsr ViewLeft
  jsr AddEdge8
  jsr ViewRight
  jsr AddEdge8
  jmp Leave

; The view scrolls on, with 16-bit registers.
Frame16:
  php
  rep #$30
.a16
.i16
  lda ScrollX
  clc
  adc #3
  sta ScrollX
  adc #256
  sta ScrollR
  jsr ViewEdge
  jsr AddEdge
  jsr ViewLeft
  jsr AddEdge
  jsr ViewRight
  jsr AddEdge
  jsr RightByReturn
  jsr AddEdge
  lda #$8080                    ; A or B
  jsr Holds
  rol Seen
  lda #$0100                    ; Right
  jsr Holds
  rol Seen
  jsr ReturnFalse
  rol Seen
  jsr ReturnTrue
  rol Seen
  lda Frames
  jsr Tint
  sta AttrWord
  jmp Leave

; The piece falls, with an 8-bit accumulator and 16-bit indexes, called with a 16-bit one.
FrameMixed:
  php
  sep #$20
.a8
  jsr NextWait
  clc
  adc Waits
  sta Waits
  bcc @added
  inc Waits + 1
@added:
  lda Frames
  jsr Tint
  sta Attr
  jsr ViewLeft                  ; the view's routines under these widths too
  jsr AddEdge8
  jsr RightByReturn
  jsr AddEdge8
  lda Row
  cmp #20
  bcc @fall
  jsr PlacePiece
  jmp Leave
@fall:
  jsr DrawPiece
  ; fall into the shared way out

; The way out of the frame's routines, whatever widths each of them set: the caller's come back.
Leave:
  plp
  rts

.a8
.i8
; The player's speed, by the pad: 2 while B is held, else 1.
PieceSpeed:
  lda Pad + 1
  bmi SpeedRun
SpeedWalk:
  lda #1
  .byte $2C                     ; BIT $02A9: skips the LDA #2
SpeedRun:
  lda #2
  sta Speed
  rts

AddHunted:
  lda Speed
  clc
  adc Hunted
  sta Hunted
  bcc @done
  inc Hunted + 1
@done:
  rts

; The column follows the pad: right while Right is held, else left.
Steer:
  lda Pad + 1
  lsr a
  lda Column
  bcs NudgeRight
NudgeLeft:
  dec a
  .byte $89                     ; BIT #$1A: skips the INC
NudgeRight:
  inc a
  sta Column
  inc Nudges
  rts

; Frames to the next enemy: $1A once a wave is over, else one more than the last wait, by a branch
; into the operand of the LDA, which is an INC.
NextWait:
  lda Wait
  cmp #$30
  bcc Longer
  .byte $A9                     ; LDA #$1A
Longer:
  inc a
  sta Wait
  rts

; Puts the piece back at the top, and draws it there.
PlacePiece:
  inc Placed
  stz Row
  ; fall into DrawPiece

; Draws the piece a row further down.
DrawPiece:
  inc Row
  inc Drawn
  rts

AddEdge8:
  clc
  adc Edges8
  sta Edges8
  rts

; Whichever the widths: the carry set when the pad holds one of the buttons in A.
Holds:
  and Pad
  bne ReturnTrue
ReturnFalse:
  clc
  .byte $24                     ; BIT $38: skips the SEC
ReturnTrue:
  sec
  rts

.a16
; The view's edge in A, the right one while Right is held, else the left; from ViewLeft and
; ViewRight on, whichever the widths.
ViewEdge:
  lda Pad
  and #$0100
  bne ViewRight
ViewLeft:
  lda ScrollX
  .byte $2C                     ; BIT $12A5: skips the LDA of the right edge
ViewRight:
  lda ScrollR
  rts

; A sprite's attributes: with an 8-bit accumulator, priority 3 ORed into the byte in A; with a
; 16-bit one, the tile in the low byte gets the same bits and the attributes in the high byte the
; horizontal flip and priority 2, from the byte that is the short form's RTS.
Tint:
  .byte $09, $30                ; ORA #$30, or #$6030
  rts
  rts

.a16
.i16
; The view's right edge, reached by returning to it.
RightByReturn:
  pea ViewRight - 1
  rts

Behaviours:
  .addr SpeedWalk, SpeedRun, SpeedRun, SpeedWalk

AddEdge:
  clc
  adc Edges
  sta Edges
  rts

.a8
Nmi:
  SaveForHandler
  lda $4210                     ; acknowledges the NMI
  rep #$20
  inc Frames
  sep #$20
  ReadPadAfterAutoRead Pad
  sep #$20
  lda #1
  sta Ready
  LeaveHandler

Ignore:
  rti
