; An action game written in assembly, which picks its code by executing pointers: the caller puts
; an index in A and calls a dispatcher, and the table of addresses to pick from follows the call
; in the caller's own bytes. The dispatcher pulls the return address, reads the entry through a
; long pointer in the direct page, stores it to a vector and jumps there; the caller never gets
; control back after the table, and the handler that it picked returns to the caller's caller.
; There are three dispatchers: one called by JSR with near words after the call, one called by JSL
; with near words in the caller's bank, and one called by JSL with long pointers.
;
; The game mode (title, play, pause, game over) is picked so every frame, each enemy's behaviour
; by its kind, the walker's state inside its behaviour, the pause screen's blink, and an action
; for each button newly pressed. The handlers lie in all three banks, several of them right after
; a table, a string or other data, and the walker's states right after their own table.
;
; The backdrop's colour is the score.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame       = $00               ; word: frames counted by the NMI handler
FrameDone   = $02               ; word: set by the NMI handler, cleared by the main loop
Pad         = $04               ; word: the first pad, as auto-read
Held        = $06               ; word: the pad as the main loop saw it last
Pressed     = $08               ; word: buttons newly pressed, shifted out one at a time
Mode        = $0A               ; word: 0 title, 1 play, 2 pause, 3 game over
Score       = $0C               ; word
PlayerX     = $0E               ; word
Ptr         = $10               ; long: the table after the dispatcher's call
Vector      = $14               ; long: the entry picked from it
Temp        = $18               ; word
PlayTimer   = $1A               ; word: frames played since the title
OverTimer   = $1C               ; word: frames of the game-over screen
PauseTimer  = $1E               ; word: frames paused, for the blink
Loops       = $20               ; word: frames that the main loop handled
PlayerY     = $22               ; word
Shots       = $24               ; word: fired by the shooters
ModeRuns    = $30               ; 4 words: frames in each mode
PauseShown  = $38               ; word
PauseHidden = $3A               ; word
Actions     = $40               ; 12 words: presses of each button, B first
Kinds       = $60               ; 6 words: behaviours run for each enemy kind
States      = $70               ; 3 words: the walker's states run
Enemies     = $0200             ; 10 bytes each:
EnemyKind   = Enemies + 0       ;   the kind, an index into the behaviours
EnemyState  = Enemies + 2       ;   the walker's state
EnemyX      = Enemies + 4
EnemyY      = Enemies + 6
EnemyTimer  = Enemies + 8
EnemySize   = 10
EnemyCount  = 8
EnemiesEnd  = Enemies + EnemySize * EnemyCount

PlayFrames  = 40                ; before the game is over
OverFrames  = 16                ; before the title again
StartIndex  = 3                 ; of Start, in the order the auto-read gives the buttons

; After a long call to a dispatcher: the return address that it pushed, the call's last byte, goes
; into Ptr with its bank, leaving an 8-bit accumulator.
.macro PullLongReturn
  pla
  sta Ptr
  sep #$20
  pla
  sta Ptr + 2
.endmacro

Header "EXECUTE POINTERS     "

; --- Bank $00: the boot, the main loop, the dispatchers, the buttons --------------------------
.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords $00, EnemiesEnd
  ldx #0
  ldy #0
@spawn:
  lda SpawnKinds,y
  and #$00FF
  sta EnemyKind,x
  tya
  asl
  asl
  asl
  asl
  sta EnemyX,x
  lda #$0060
  sta EnemyY,x
  txa
  clc
  adc #EnemySize
  tax
  iny
  cpy #EnemyCount
  bne @spawn
  lda #$0080
  sta PlayerX
  EnableNmi

MainLoop:
  AwaitFrame FrameDone
  inc Loops
  jsr ReadButtons
  jsl RunMode
  ShowAsBackdrop Score
  bra MainLoop

SpawnKinds:
  .byte 0, 1, 2, 3, 4, 5, 0, 3

; Each button newly pressed calls its action, from B down to R.
ReadButtons:
  lda Held
  eor #$FFFF
  and Pad
  sta Pressed
  lda Pad
  sta Held
  ldx #0
@next:
  asl Pressed
  bcc @skip
  phx
  txa
  jsr ButtonAction
  plx
@skip:
  inx
  cpx #12
  bne @next
  rts

ButtonAction:
  jsr ExecPtr
  .addr PressB, PressY, PressSelect, PressStart, PressUp, PressDown
  .addr PressLeft, PressRight, PressA, PressX, PressL, PressR

PressB:
  inc Actions + 0
  inc Score
  rts

PressY:
  inc Actions + 2
  lda Score
  clc
  adc #3
  sta Score
  rts

PressSelect:
  inc Actions + 4
  lda Score
  eor #$5555
  sta Score
  rts

; Start plays from the title, and pauses and unpauses the play.
PressStart:
  inc Actions + 2 * StartIndex
  lda Mode
  cmp #3
  beq @ignored
  ldy #1
  cmp #1
  bne @set
  ldy #2
@set:
  sty Mode
  stz PauseTimer
@ignored:
  rts

ScoreSteps:
  .word 10, 20, 50, 100

PressUp:
  inc Actions + 8
  dec PlayerY
  rts

PressDown:
  inc Actions + 10
  inc PlayerY
  rts

PressLeft:
  inc Actions + 12
  lda PlayerX
  sec
  sbc #4
  sta PlayerX
  rts

PressRight:
  inc Actions + 14
  lda PlayerX
  clc
  adc #4
  sta PlayerX
  rts

PressA:
  inc Actions + 16
  lda Shots
  and #3
  asl
  tay
  lda ScoreSteps,y
  clc
  adc Score
  sta Score
  rts

Credits:
  .byte "PRESS START", 0

PressX:
  inc Actions + 18
  asl Score
  rts

PressL:
  inc Actions + 20
  lda PlayerX
  and #$FFF0
  sta PlayerX
  rts

PressR:
  inc Actions + 22
  lda PlayerX
  ora #$000F
  sta PlayerX
  rts

; The frame's work, by the mode; each mode returns here by RTL.
RunMode:
  lda Mode
  jsl ExecPtrLong
  .faraddr TitleMode, PlayMode, PauseMode, OverMode

OverMode:
  inc ModeRuns + 6
  inc OverTimer
  lda OverTimer
  cmp #OverFrames
  bcc @stay
  stz Mode
  stz OverTimer
  stz PlayTimer
@stay:
  rtl

TitleMode:
  inc ModeRuns + 0
  lda Frame
  and #$001F
  sta Temp
  rtl

; Blinks the pause screen off.
PauseHide:
  inc PauseHidden
  rtl

; With an index in A: goes to the near word of that index in the table after the call, in the
; caller's bank.
ExecPtr:
  asl
  tay
  iny                           ; the return address is the call's last byte
  pla
  sta Ptr
  sep #$20
  phk
  pla
  sta Ptr + 2
  rep #$20
  lda [Ptr],y
  sta Vector
  jmp (Vector)

; The same for a long call: the table is in the caller's bank, which it pushed.
ExecPtrNear:
  asl
  tay
  iny
  PullLongReturn
  sta Vector + 2
  rep #$20
  lda [Ptr],y
  sta Vector
  jml [Vector]

; The same for a table of long pointers, three bytes each.
ExecPtrLong:
  sta Temp
  asl
  clc
  adc Temp
  tay
  iny
  PullLongReturn
  rep #$20
  lda [Ptr],y
  sta Vector
  iny
  iny
  sep #$20
  lda [Ptr],y
  sta Vector + 2
  rep #$20
  jml [Vector]

Nmi:
  EnterHandler
  ReadPadAfterAutoRead Pad
  inc Frame
  lda #$0001
  sta FrameDone
  LeaveHandler

Ignore:
  rti

; --- Bank $01: the play and the enemies ----------------------------------------------------------
.segment "ENEMIES"
PlayMode:
  inc ModeRuns + 2
  jsr UpdateEnemies
  inc PlayTimer
  lda PlayTimer
  cmp #PlayFrames
  bcc @playing
  lda #3
  sta Mode
@playing:
  rtl

UpdateEnemies:
  ldx #0
@next:
  jsr Behave
  txa
  clc
  adc #EnemySize
  tax
  cpx #EnemySize * EnemyCount
  bne @next
  rts

; With the enemy's offset in X.
Behave:
  lda EnemyKind,x
  jsl ExecPtrNear
  .addr Walker, Flyer, Jumper, Shooter, Chaser, Bouncer

Walker:
  inc Kinds + 0
  lda EnemyState,x
  jsl ExecPtrNear
  .addr WalkIdle, WalkStep, WalkTurn
WalkIdle:
  inc States + 0
  inc EnemyTimer,x
  lda EnemyTimer,x
  cmp #8
  bcc @wait
  stz EnemyTimer,x
  lda #1
  sta EnemyState,x
@wait:
  rts

WalkStep:
  inc States + 2
  lda EnemyX,x
  clc
  adc #6
  sta EnemyX,x
  cmp #200
  bcc @on
  lda #2
  sta EnemyState,x
@on:
  rts

WalkTurn:
  inc States + 4
  lda #16
  sta EnemyX,x
  stz EnemyState,x
  rts

FlyerName:
  .byte "FLYER", 0
Waves:
  .word 0, 2, 4, 5, 6, 5, 4, 2, 0, $FFFE, $FFFC, $FFFB, $FFFA, $FFFB, $FFFC, $FFFE

Flyer:
  inc Kinds + 2
  lda Frame
  and #$000F
  asl
  phx
  tax
  lda f:Waves,x
  plx
  clc
  adc #$0060
  sta EnemyY,x
  dec EnemyX,x
  rts

Jumper:
  inc Kinds + 4
  inc EnemyTimer,x
  lda EnemyTimer,x
  and #$0007
  bne @falling
  lda EnemyY,x
  sec
  sbc #12
  sta EnemyY,x
  rts
@falling:
  inc EnemyY,x
  rts

Shooter:
  inc Kinds + 6
  inc EnemyTimer,x
  lda EnemyTimer,x
  and #$0007
  bne @reload
  inc Shots
@reload:
  rts

Chaser:
  inc Kinds + 8
  lda EnemyX,x
  cmp PlayerX
  beq @caught
  bcs @left
  inc EnemyX,x
  rts
@left:
  dec EnemyX,x
  rts
@caught:
  lda Score
  clc
  adc #7
  sta Score
  rts

Bounds:
  .word $0020, $00C0

Bouncer:
  inc Kinds + 10
  lda EnemyTimer,x
  bne @down
  dec EnemyY,x
  lda EnemyY,x
  cmp f:Bounds
  bcs @done
  inc EnemyTimer,x
  rts
@down:
  inc EnemyY,x
  lda EnemyY,x
  cmp f:Bounds + 2
  bcc @done
  stz EnemyTimer,x
@done:
  rts

; Blinks the pause screen on.
PauseShow:
  inc PauseShown
  rtl

; --- Bank $02: the pause screen ------------------------------------------------------------------
.segment "SCREENS"
PauseText:
  .byte "PAUSED", 0

PauseMode:
  inc ModeRuns + 4
  inc PauseTimer
  lda PauseTimer
  lsr
  lsr
  lsr
  and #$0001
  jsl ExecPtrLong
  .faraddr PauseShow, PauseHide
