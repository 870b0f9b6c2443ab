; A shooter in the manner of a team that came from 8-bit machines: 8-bit registers almost
; everywhere, and every table of handlers kept as two tables of bytes, the low halves and the high
; halves, which the code reads by one index into a vector and goes through later by JMP, or with a
; third table of banks by JML. The handlers lie among the data, right after a table or a string.
;
; Its dispatchers execute the pointer after their call, as such games write them, after a check:
; the buttons' dispatcher has actions only for the first eight buttons and returns to its caller's
; caller for the rest; the drops' dispatcher, called long, makes the default drop for an index of
; zero; the title script's dispatcher takes a command with the top bit set from a table that all
; scripts share.
;
; The backdrop's colour is the score.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000; all of it bytes.
Frame      = $00                ; frames counted by the NMI handler
FrameDone  = $01                ; set by the NMI handler, cleared by the main loop
Pad        = $02                ; word: the first pad, as auto-read
Held       = $04                ; word: the pad as the main loop saw it last
Pressed    = $06                ; word: buttons newly pressed, shifted out one at a time
Mode       = $08                ; 0 title, 1 play, 2 pause, 3 game over
ModeVec    = $0A                ; word: the mode's handler, set when the mode changes
Think      = $0C                ; word: the enemy's behaviour
EffVec     = $10                ; long: the effect's handler, or the drop's
Ptr        = $14                ; long: the table after a dispatcher's call
Vec        = $18                ; word: the entry picked from it
Temp       = $1A
Score      = $1B                ; word
PlayTimer  = $1D                ; frames played since the title
OverTimer  = $1E
Loops      = $1F                ; frames that the main loop handled
Slot       = $20                ; the enemy being moved
Button     = $21                ; the button whose action runs
ScriptPos  = $22
TitleSteps = $23                ; commands of the title script run
EffectRuns = $24                ; effects called
DropRuns   = $25                ; drops called
ModeRuns   = $30                ; 4: frames in each mode
Actions    = $34                ; 8: presses of each button that has an action, B first
NoAction   = $3C                ; presses of the buttons that have none
Kinds      = $40                ; 5: behaviours run for each enemy kind
Effects    = $45                ; 4: each effect run
Drops      = $49                ; 3: each drop made
NoDrop     = $4C                ; default drops made
Commands   = $4D                ; 5: each title command run, the script's own and the shared
PauseShown = $52
PauseHidden = $53
EnemyKind  = $0100              ; EnemyCount bytes each
EnemyX     = $0108
EnemyTimer = $0110
EnemyDrop  = $0118
EnemyCount = 6

ActionCount = 8
PlayFrames  = 40
OverFrames  = 16
StartIndex  = 3

Header "SPLIT TABLES         "

; With an 8-bit accumulator and `index` in Y as the entry's offset less one: pulls the return
; address of a near call, which points at the call's last byte, and goes through the entry of the
; table of near words that follows the call.
.macro JumpThroughTableAfterCall
  pla
  sta Ptr
  pla
  sta Ptr + 1
  iny
  lda (Ptr),y
  sta Vec
  iny
  lda (Ptr),y
  sta Vec + 1
  jmp (Vec)
.endmacro

; --- Bank $00: the boot, the main loop, the modes, the buttons ------------------------------
.segment "CODE"
Reset:
  EnterNativeMode
  ClearWords $00, $0200
  sep #$30
  ldx #EnemyCount - 1
@spawn:
  lda SpawnKinds,x
  sta EnemyKind,x
  txa
  asl
  asl
  asl
  asl
  sta EnemyX,x
  dex
  bpl @spawn
  lda #0
  jsr SetMode
  lda #$81
  sta $4200                     ; NMI and the pads' auto-read

MainLoop:
  AwaitFrame FrameDone
  inc Loops
  jsr ReadButtons
  jsr RunMode
  rep #$20
  ShowAsBackdrop Score
  sep #$30
  bra MainLoop

Nmi:
  EnterHandler
  ReadPadAfterAutoRead Pad
  sep #$20
  inc Frame
  lda #1
  sta FrameDone
  LeaveHandler

Ignore:
  rti

; The rest of the game runs with 8-bit registers.
.a8
.i8

SpawnKinds:
  .byte 0, 1, 2, 3, 4, 3

; Sets the mode in A, and the handler that RunMode goes to from then on.
SetMode:
  sta Mode
  tax
  lda ModeLo,x
  sta ModeVec
  lda ModeHi,x
  sta ModeVec + 1
  rts

RunMode:
  jmp (ModeVec)

; Each button newly pressed calls its action, from B down to R.
ReadButtons:
  lda Held
  eor #$FF
  and Pad
  sta Pressed
  lda Held + 1
  eor #$FF
  and Pad + 1
  sta Pressed + 1
  lda Pad
  sta Held
  lda Pad + 1
  sta Held + 1
  ldx #0
@next:
  asl Pressed
  rol Pressed + 1
  bcc @skip
  stx Button
  txa
  jsr ButtonAction
  ldx Button
@skip:
  inx
  cpx #12
  bne @next
  rts

ButtonAction:
  jsr ExecAction
  .addr PressB, PressY, PressSelect, PressStart, PressUp, PressDown, PressLeft, PressRight

; Executes the pointer that A picks from the table after the call; the buttons past the table
; have no action, and return to the caller's caller.
ExecAction:
  cmp #ActionCount
  bcs @none
  asl
  tay
  JumpThroughTableAfterCall
@none:
  inc NoAction
  pla
  pla
  rts

; Executes the pointer that A picks from the table after the call, or with the top bit set from
; the commands that every script shares.
ExecCommand:
  tax
  bmi @shared
  asl
  tay
  JumpThroughTableAfterCall
@shared:
  pla
  pla
  txa
  and #$7F
  tax
  lda SharedLo,x
  sta Vec
  lda SharedHi,x
  sta Vec + 1
  jmp (Vec)

; Executes the long pointer that A picks from the table after the long call, whose first entry is
; for 1; 0 makes the default drop, which returns to the caller's caller as the others do.
ExecDrop:
  tax
  beq @none
  dec a
  sta Temp
  asl
  clc
  adc Temp
  tay
  iny
  pla
  sta Ptr
  pla
  sta Ptr + 1
  pla
  sta Ptr + 2
  lda [Ptr],y
  sta EffVec
  iny
  lda [Ptr],y
  sta EffVec + 1
  iny
  lda [Ptr],y
  sta EffVec + 2
  jml [EffVec]
@none:
  pla
  pla
  pla
  jmp DefaultDrop

ModeLo:
  .lobytes TitleMode, PlayMode, PauseMode, OverMode
ModeHi:
  .hibytes TitleMode, PlayMode, PauseMode, OverMode

; Every fourth frame, the next command of the script.
TitleMode:
  inc ModeRuns + 0
  lda Frame
  and #3
  bne @done
  inc TitleSteps
  ldx ScriptPos
  lda TitleScript,x
  jsr TitleCommand
  inc ScriptPos
  lda ScriptPos
  cmp #TitleScriptEnd - TitleScript
  bcc @done
  stz ScriptPos
@done:
  rts

TitleCommand:
  jsr ExecCommand
  .addr TitleBlink, TitleScroll, TitleWait

TitleScript:
  .byte 0, 1, $80, 2, 1, $81, 0, 2

TitleScriptEnd:
Credits:
  .byte "PUSH START BUTTON", 0

TitleBlink:
  inc Commands + 0
  rts

TitleScroll:
  inc Commands + 1
  inc Score
  rts

TitleWait:
  inc Commands + 2
  rts

SharedLo:
  .lobytes SharedChime, SharedFlash
SharedHi:
  .hibytes SharedChime, SharedFlash

SharedChime:
  inc Commands + 3
  rts

Palette:
  .word $0000, $7FFF, $001F, $03E0

SharedFlash:
  inc Commands + 4
  lda Score
  eor #$55
  sta Score
  rts

; The enemies move each frame, and every eighth frame an effect runs, by turns.
PlayMode:
  inc ModeRuns + 1
  jsl MoveEnemies
  lda PlayTimer
  and #7
  bne @timer
  lda PlayTimer
  lsr
  lsr
  lsr
  and #3
  tax
  lda EffectLo,x
  sta EffVec
  lda EffectHi,x
  sta EffVec + 1
  lda EffectBank,x
  sta EffVec + 2
  inc EffectRuns
  jsl CallEffect
@timer:
  inc PlayTimer
  lda PlayTimer
  cmp #PlayFrames
  bcc @done
  stz OverTimer
  lda #3
  jsr SetMode
@done:
  rts

CallEffect:
  jml [EffVec]

EffectLo:
  .lobytes EffectShake, EffectFlash, EffectSound, EffectSlow
EffectHi:
  .hibytes EffectShake, EffectFlash, EffectSound, EffectSlow
EffectBank:
  .bankbytes EffectShake, EffectFlash, EffectSound, EffectSlow

EffectShake:
  inc Effects + 0
  rtl

Sounds:
  .byte $10, $20, $30, $40

EffectSound:
  inc Effects + 2
  lda Effects + 2
  and #3
  tax
  lda Sounds,x
  sta Temp
  rtl

PauseBlink:
  .byte 1, 1, 1, 0, 0, 0, 0, 1

PauseMode:
  inc ModeRuns + 2
  lda Frame
  and #7
  tax
  lda PauseBlink,x
  beq @hidden
  inc PauseShown
  rts
@hidden:
  inc PauseHidden
  rts

GameOverText:
  .byte "GAME OVER", 0

OverMode:
  inc ModeRuns + 3
  inc OverTimer
  lda OverTimer
  cmp #OverFrames
  bcc @stay
  stz ScriptPos
  lda #0
  jsr SetMode
@stay:
  rts

; Start plays from the title, and pauses and unpauses the play.
PressStart:
  inc Actions + StartIndex
  lda Mode
  cmp #3
  beq @ignored
  tax
  bne @toggle
  stz PlayTimer
@toggle:
  lda NextMode,x
  jsr SetMode
@ignored:
  rts

NextMode:
  .byte 1, 2, 1

PressB:
  inc Actions + 0
  inc Score
  rts

PressY:
  inc Actions + 1
  lda Score
  clc
  adc #3
  sta Score
  rts

PressSelect:
  inc Actions + 2
  lda Score
  eor #$A5
  sta Score
  rts

Steps:
  .byte 1, 2, 4, 8

PressUp:
  inc Actions + 4
  lda Score + 1
  clc
  adc Steps + 1
  sta Score + 1
  rts

PressDown:
  inc Actions + 5
  dec Score + 1
  rts

PressLeft:
  inc Actions + 6
  asl Score
  rts

PressRight:
  inc Actions + 7
  lsr Score
  rts

DropNames:
  .byte "COIN GEM", 0

DropCoin:
  inc Drops + 0
  lda Score
  clc
  adc #5
  sta Score
  rtl

DropGem:
  inc Drops + 1
  lda Score
  clc
  adc #10
  sta Score
  rtl

DefaultDrop:
  inc NoDrop
  rtl

; --- Bank $01: the enemies --------------------------------------------------------------------
.segment "ENEMIES"
; Each enemy's behaviour, by its kind, with this bank's tables.
.a8
.i8
MoveEnemies:
  phb
  phk
  plb
  ldx #EnemyCount - 1
@next:
  stx Slot
  jsr Behave
  ldx Slot
  dex
  bpl @next
  plb
  rtl

Behave:
  ldy EnemyKind,x
  lda BehaviourLo,y
  sta z:Think
  lda BehaviourHi,y
  sta z:Think + 1
  jmp (Think)

Speeds:
  .byte 1, 2, 3, 1, 4

BehaviourLo:
  .lobytes Drifter, Diver, Spinner, Turret, Chaser
BehaviourHi:
  .hibytes Drifter, Diver, Spinner, Turret, Chaser

Drifter:
  inc Kinds + 0
  lda EnemyX,x
  clc
  adc Speeds + 0
  sta EnemyX,x
  rts

Diver:
  inc Kinds + 1
  lda EnemyX,x
  sec
  sbc Speeds + 1
  sta EnemyX,x
  rts

SpinAngles:
  .byte 0, 32, 64, 96, 128, 160, 192, 224

Spinner:
  inc Kinds + 2
  inc EnemyTimer,x
  lda EnemyTimer,x
  and #7
  tay
  lda SpinAngles,y
  sta EnemyX,x
  rts

; A turret makes a drop every eighth frame, the kind of drop by turns.
Turret:
  inc Kinds + 3
  inc EnemyTimer,x
  lda EnemyTimer,x
  and #7
  bne @done
  inc EnemyDrop,x
  lda EnemyDrop,x
  and #3
  inc DropRuns
  jsl MakeDrop
@done:
  rts

MakeDrop:
  jsl ExecDrop
  .faraddr DropCoin, DropGem, DropLife

TurretName:
  .byte "TURRET", 0

DropLife:
  inc Drops + 2
  rtl

ChaseSteps:
  .byte $FF, $01

Chaser:
  inc Kinds + 4
  ldy #0
  lda EnemyX,x
  cmp EnemyX
  bcs @left
  iny
@left:
  clc
  adc ChaseSteps,y
  sta EnemyX,x
  rts

EffectNames:
  .byte "FLASH", 0

EffectFlash:
  inc Effects + 1
  lda Score
  eor #$0F
  sta Score
  rtl

EffectSlow:
  inc Effects + 3
  rtl
