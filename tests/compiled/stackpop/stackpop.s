; A cartridge written as a team used to 8-bit machines writes a maze game in assembly, where a
; routine leaves by whatever return address suits it rather than by the one its call pushed: a
; check that fails drops its own return address and returns straight to whoever asked for the
; move, by PLX in 16 bits or by two PLAs in 8, and a search gives up from two calls down; a far
; hazard drops the three bytes of its JSL and leaves by RTL to the turn's caller. Calls are made
; by hand where that saves a byte or a bank: an address pushed by PER or PEA and a JMP, BRL or JML
; into a routine that returns by RTS or RTL, a JSR after PHK to a routine that ends in RTL, and a
; JSL to a routine that makes its return a near one. The state machine moves on by swapping a
; handler's return address for the next state's, and two helpers run the code after their call
; more than once by pushing its address again: once more, or once for each enemy.
;
; The main loop does a number of rounds that changes from frame to frame, some of them longer than
; a frame, so the NMI comes into these routines. The backdrop's colour is the glow.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frames    = $00                 ; byte: counted by the NMI handler
Seen      = $01                 ; byte: the frame that the main loop last worked on
Pad       = $02                 ; word: the first pad, as auto-read
Pressed   = $04                 ; word: buttons that went down this frame
Held      = $06                 ; word: what was down last frame
State     = $08                 ; word: 0 title, 1 playing, 2 game over
StateTime = $0A                 ; word: frames in the state
Games     = $0C                 ; word: games started
Late      = $0E                 ; word: frames whose work the next NMI came into
Rounds    = $10                 ; word: rounds played
RoundsLeft = $12                ; word: rounds left this frame
PlayerX   = $14                 ; word: the player's column
Moves     = $16                 ; word: steps taken
Blocked   = $18                 ; word: steps that a wall gave up
Still     = $1A                 ; word: rounds with no step asked for
Searched  = $1C                 ; word: searches over, however they ended
Found     = $1E                 ; word: searches that went all the way down and back
GiveUps   = $20                 ; word: searches given up from below
Hazards   = $22                 ; word: hazards' turns over
Safe      = $24                 ; word: hazards' turns that ran to their end
Burns     = $26                 ; word: hazards' turns cut short
Stepped   = $28                 ; word: enemy moves made
Turned    = $2A                 ; word: enemy moves that an edge turned round
Glow      = $2C                 ; word: the backdrop, brightened twice a round
Weight    = $2E                 ; word: added up by the routines called by hand
Shades    = $30                 ; word: counted by the routine that near calls leave by RTL
Tallies   = $32                 ; word: counted by the routine that a JSL leaves by RTS
Body      = $34                 ; word: the loop body's address less one
Slot      = $36                 ; byte: the enemy being moved
Shown     = $40                 ; the words from Rounds up to Body, as they stood after a frame
Places    = $0200               ; 8 bytes: each enemy's column
Speeds    = $0208               ; 8 bytes: each enemy's step, signed
Enemies   = 8
Columns   = 28                  ; the player's columns, 0 up to this
Edge      = $E0                 ; the enemies' columns, 0 up to this

Header "ABORT AND RETURN     "

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords $0000, $0240
  lda #Columns / 2
  sta PlayerX
  sep #$30
  ldx #Enemies - 1
@spawn:
  lda StartSpeeds,x
  sta Speeds,x
  txa
  asl
  asl
  asl
  asl
  ora #$08
  sta Places,x
  dex
  bpl @spawn
  rep #$30
  EnableNmi

MainLoop:
  sep #$20
@wait:
  lda Frames
  cmp Seen
  beq @wait
  sta Seen
  rep #$30
  lda Pad
  tax
  eor Held
  and Pad
  sta Pressed
  stx Held
  jsr RunFrame
  ; The totals for the status bar, as they stand after the frame's rounds.
  ldx #Rounds
  ldy #Shown
  lda #Body - Rounds - 1
  mvn #$00, #$00
  sep #$20
  lda Frames
  cmp Seen
  rep #$20
  beq @inTime
  inc Late
@inTime:
  ShowAsBackdrop Glow
  bra MainLoop

StartSpeeds:
  .byte 1, 2, 3, <-1, <-2, 5, <-3, 4

; With 16-bit registers: the state's handler, then from 20 to 51 rounds, by the frame.
.a16
.i16
RunFrame:
  jsr RunState
  lda Seen
  and #$001F
  eor #$0015
  clc
  adc #20
  sta RoundsLeft
@round:
  jsr Round
  dec RoundsLeft
  bne @round
  rts

RunState:
  lda State
  asl
  tax
  jsr (States,x)
  rts

States:
  .word Title, Play, Over

; Goes on at once in the state in A, as though our caller had been that state's handler: its rest
; is dropped, and the handler returns to whoever called it.
GotoState:
  sta State
  stz StateTime
  asl
  tax
  pla                           ; our caller's rest
  lda States,x
  dec a
  pha
  rts

; Waits for Start, then plays from this frame on.
Title:
  lda Pressed
  and #$1000                    ; Start
  beq @wait
  inc Games
  lda #Columns / 2
  sta PlayerX
  lda #1
  jsr GotoState
@wait:
  rts

Play:
  inc StateTime
  lda StateTime
  cmp #40
  bcc @stay
  lda #2
  jsr GotoState
@stay:
  rts

Over:
  inc StateTime
  lda StateTime
  cmp #10
  bcc @stay
  lda #0
  jsr GotoState
@stay:
  rts

; A round of the maze: the player's step, the search, the enemies, the glow, the hazard, and the
; routines called by hand.
Round:
  inc Rounds
  jsr TryStep
  jsr Search
  sep #$30
  jsr MoveEnemies
  rep #$30
  jsr Brighten
  jsl HazardTurn
  per WeighedNear - 1
  jmp Weigh
WeighedNear:
  pea WeighedAgain - 1
  brl Weigh
WeighedAgain:
  phk
  per WeighedFar - 1
  jml FarWeigh
WeighedFar:
  phk
  jsr Shade
  phk
  pea Shaded - 1
  jml Shade
Shaded:
  jsl Tally
  rts

; A step right or left, as the pad says, unless a wall is there.
TryStep:
  lda Pad
  bit #$0100                    ; Right
  beq @notRight
  lda PlayerX
  inc a
  bra @check
@notRight:
  bit #$0200                    ; Left
  beq @still
  lda PlayerX
  dec a
@check:
  jsr CheckWall
  sta PlayerX
  inc Moves
  rts
@still:
  inc Still
  rts

; With a column in A: returns if it is open. A wall gives the step up, and we go straight back to
; whoever asked for it.
CheckWall:
  cmp #Columns
  bcs @wall
  rts
@wall:
  inc Blocked
  plx                           ; our own return: the step is not taken
  rts

; Looks two calls down for a way out; every fourth round the bottom finds none and gives the whole
; search up at once.
Search:
  jsr SearchRow
  inc Searched
  rts

SearchRow:
  jsr SearchCell
  inc Found
  rts

SearchCell:
  lda Rounds
  and #$0003
  bne @open
  jsr GiveUp
@open:
  rts

; Drops our return and our caller's, and returns from the call that began the search.
GiveUp:
  inc GiveUps
  pla
  pla
  rts

; Runs the code after our call twice: now, and again when it returns.
Twice:
  pla
  pha
  pha
  rts

Brighten:
  jsr Twice
  lda Glow
  clc
  adc #$0003
  sta Glow
  rts

; Called by hand, by PER or PEA and a jump.
Weigh:
  lda Weight
  clc
  adc #$0005
  sta Weight
  rts

; Called near, its bank pushed first, and left by RTL.
Shade:
  inc Shades
  rtl

; Called by JSL from this bank, and left by RTS: the bank that the call pushed is dropped.
Tally:
  ply
  sep #$20
  pla
  rep #$20
  phy
  lda Tallies
  clc
  adc #$0003
  sta Tallies
  rts

; With 8-bit registers: each enemy one step on, or turned round at an edge.
.a8
.i8
MoveEnemies:
  jsr ForEachEnemy
  lda Places,x
  clc
  adc Speeds,x
  jsr CheckEdge
  sta Places,x
  Count8 Stepped
  rts

; Runs the code after our call once for each enemy, from the last, with its number in X, and then
; returns to our caller's caller: that code is a loop's body, which ends in RTS.
ForEachEnemy:
  pla
  sta Body
  pla
  sta Body + 1
  ldx #Enemies - 1
@next:
  stx Slot
  pea @back - 1
  lda Body + 1
  pha
  lda Body
  pha
  rts
@back:
  ldx Slot
  dex
  bpl @next
  rts

; With the column that an enemy would move to in A: returns if it is on the screen. At an edge
; the enemy turns round where it stands, and its move is over: we return from the loop's body.
CheckEdge:
  cmp #Edge
  bcs @edge
  rts
@edge:
  lda Speeds,x
  eor #$FF
  inc a
  sta Speeds,x
  Count8 Turned
  pla
  pla                           ; our own return: the enemy does not move
  rts

; Ignores any interrupt but the NMI.
Ignore:
  rti

; Reads the pad and counts the frame.
Nmi:
  EnterHandler
  ReadPadAfterAutoRead Pad
  sep #$20
  inc Frames
  LeaveHandler

.segment "FAR"
; With 16-bit registers: the hazard's turn, which every eighth round cuts short.
.a16
.i16
HazardTurn:
  jsl Hazard
  inc Hazards
  rtl

Hazard:
  lda Rounds
  and #$0007
  bne @safe
  jsl Burn
@safe:
  inc Safe
  rtl

; Drops the three bytes of our own call and returns from our caller's.
Burn:
  inc Burns
  ply
  sep #$20
  pla
  rep #$20
  rtl

; Called by hand from the other bank, its bank pushed by PHK and the address by PER.
FarWeigh:
  lda Weight
  clc
  adc #$0007
  sta Weight
  rtl
