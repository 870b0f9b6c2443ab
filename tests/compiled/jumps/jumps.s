; A platformer in the manner of a team that counted bytes and cycles: it keeps few addresses. Its
; states and its enemies' behaviours are tables of offsets from a base, of bytes and of words,
; which it adds to the base and jumps through a vector or returns to; its buttons' actions, its
; effects, its drops and its title's commands are runs of jumps, JMPs, BRLs and JMLs, which it
; enters three or four bytes times the index in, through a vector or by a return, or through a
; table of words that points into the run; its pause's blink is a run of BRAs, two bytes apart.
; The title's commands are picked by the byte after the call to their dispatcher. With an 8-bit
; accumulator it adds a base a byte at a time: to a byte of offsets for the player's sparkle, to
; a word of offsets kept as two tables of bytes, pushed for a return, for the game over's tune,
; and to three bytes times the index for the title's hints, a run of JMPs. It keeps the low byte
; of such a sum in a register while it works out the high one: in X for the player's trail, the
; high byte stored first; in the accumulator's high byte for the game over's wave, offsets of
; words stored as one word; in Y for the weather, both pushed for a long return by a small routine
; that the code jumps to after PHK. Between the halves of the sum for the title's banner, a run of
; JMLs, it does other work. Many handlers lie right after a string or a table, and the NMI handler
; goes where the boot has set it.
;
; The backdrop's colour is the score.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000; all of it words.
Frame      = $00                ; frames counted by the NMI handler
FrameDone  = $02                ; set by the NMI handler, cleared by the main loop
Pad        = $04                ; the first pad, as auto-read
Held       = $06                ; the pad as the main loop saw it last
Pressed    = $08                ; buttons newly pressed, shifted out one at a time
NmiVec     = $0A                ; where the NMI handler goes
StateVec   = $0C
State      = $0E                ; 0 title, 1 play, 2 pause, 3 game over
Vec        = $10
Temp       = $12
Score      = $14
PlayTimer  = $16                ; frames played since the title
OverTimer  = $18
Loops      = $1A                ; frames that the main loop handled
Slot       = $1E                ; the enemy being moved, times two
DropRuns   = $20
EffectRuns = $22
TitleSteps = $24
BannerTurns = $26               ; its low byte: frames that the banner was shown
StateRuns  = $30                ; 4: frames in each state
Actions    = $38                ; 12: presses of each button, B first
Kinds      = $50                ; 4: behaviours run, by kind
Effects    = $58                ; 4: each effect run
Drops      = $60                ; 4: each drop made
Commands   = $68                ; 4: each title command run
Blinks     = $70                ; 4 bytes: each step of the pause's blink
Sparkles   = $74                ; 4 bytes: each shape of the player's sparkle
Tunes      = $78                ; 4 bytes: each step of the game over's tune
Hints      = $7C                ; 4 bytes: each hint under the title
Trails     = $80                ; 4 bytes: each puff of the player's trail
Waves      = $84                ; 4 bytes: each wave of the game over's screen
Banners    = $88                ; 4 bytes: each line of the title's banner
Weathers   = $8C                ; 4 bytes: each weather of the play
EnemyKind  = $0100              ; EnemyCount words each: the kind times two
EnemyTimer = $0110
EnemyCount = 6

PlayFrames = 40
OverFrames = 16

Header "JUMP TABLES          "

; --- Bank $00: the boot, the main loop, the states, the buttons -----------------------------
.segment "CODE"
Reset:
  EnterNativeMode
  ClearWords $00, $0200
  lda #NmiFrame
  sta NmiVec
  ldx #(EnemyCount - 1) * 2
@spawn:
  lda SpawnKinds,x
  sta EnemyKind,x
  dex
  dex
  bpl @spawn
  EnableNmi

MainLoop:
  AwaitFrame FrameDone
  inc Loops
  jsr ReadButtons
  jsr RunState
  ShowAsBackdrop Score
  rep #$30
  bra MainLoop

; The NMI vector leads here, and the boot decides where it goes on.
Nmi:
  jmp (NmiVec)

NmiFrame:
  EnterHandler
  ReadPadAfterAutoRead Pad
  inc Frame
  lda #1
  sta FrameDone
  LeaveHandler

Ignore:
  rti

; The rest of the game runs with 16-bit registers, but for the pause's blink.
.a16
.i16

SpawnKinds:
  .word 0, 2, 4, 6, 6, 0

; The state's handler: its offset from StateBase, a byte, added to StateBase.
RunState:
  ldx State
  lda StateOffsets,x
  and #$00FF
  clc
  adc #StateBase
  sta StateVec
  jmp (StateVec)

StateOffsets:
  .byte TitleState - StateBase, PlayState - StateBase, PauseState - StateBase
  .byte OverState - StateBase

StateBase:
; Every fourth frame, two commands of the title's script, which take turns with two others.
TitleState:
  inc StateRuns + 0
  jsr ShowHint
  jsr ShowBanner
  lda Frame
  and #3
  bne @done
  inc TitleSteps
  lda Frame
  and #4
  bne @second
  jsr Command
  .byte 0
  jsr Command
  .byte 2
  rts
@second:
  jsr Command
  .byte 1
  jsr Command
  .byte 3
@done:
  rts

; The enemies move each frame, and every eighth frame an effect runs, by turns.
PlayState:
  inc StateRuns + 2
  jsr Sparkle
  jsr Trail
  jsl MoveEnemies
  jsl Weather
  lda PlayTimer
  and #7
  bne @timer
  inc EffectRuns
  lda PlayTimer
  lsr
  lsr
  lsr
  and #3
  sta Temp
  asl
  adc Temp
  adc #EffectJumps - 1
  jsr ReturnTo
@timer:
  inc PlayTimer
  lda PlayTimer
  cmp #PlayFrames
  bcc @done
  stz OverTimer
  lda #3
  jsr SetState
@done:
  rts

PausedText:
  .byte "PAUSED", 0

; The blink steps on every other frame, by a run of branches that it enters with an 8-bit
; accumulator.
PauseState:
  inc StateRuns + 4
  lda Frame
  and #6
  clc
  adc #BlinkBranches
  sta Vec
  sep #$20
  jmp (Vec)

.a8
BlinkBranches:
  bra BlinkOn
  bra BlinkDim
  bra BlinkOff
  bra BlinkFade

BlinkOn:
  inc Blinks + 0
  rep #$20
  rts

BlinkDim:
  inc Blinks + 1
  rep #$20
  rts

BlinkLevels:
  .byte $0F, $08, $00, $04

BlinkOff:
  inc Blinks + 2
  lda BlinkLevels + 2
  sta Temp
  rep #$20
  rts

BlinkFade:
  inc Blinks + 3
  rep #$20
  rts
.a16

OverState:
  inc StateRuns + 6
  jsr PlayTune
  jsr PlayWave
  inc OverTimer
  lda OverTimer
  cmp #OverFrames
  bcc @stay
  lda #0
  jsr SetState
@stay:
  rts

SetState:
  sta State
  rts

; The hint under the title changes with the frame: a run of JMPs, entered three bytes times the
; index in, the sum added a byte at a time.
ShowHint:
  lda Frame
  and #3
  sta Temp
  asl
  adc Temp
  sep #$20
.a8
  clc
  adc #<HintJumps
  sta Vec
  lda #>HintJumps
  adc #0
  sta Vec + 1
  jmp (Vec)

HintJumps:
  jmp HintJump
  jmp HintRun
  jmp HintPause
  jmp HintScore

HintText:
  .byte "PRESS B TO JUMP", 0

HintJump:
  inc Hints + 0
  rep #$20
  rts

HintRun:
  inc Hints + 1
  rep #$20
  rts

HintPause:
  inc Hints + 2
  rep #$20
  rts

HintScore:
  inc Hints + 3
  rep #$20
  rts
.a16

; The sparkle round the player takes one of four shapes by the frame, each a byte of offsets from
; SparkleBase, added to it a byte at a time.
Sparkle:
  lda Frame
  and #3
  tax
  sep #$20
.a8
  lda SparkleOffsets,x
  clc
  adc #<SparkleBase
  sta Vec
  lda #>SparkleBase
  adc #0
  sta Vec + 1
  jmp (Vec)

SparkleOffsets:
  .byte SparkleDot - SparkleBase, SparkleCross - SparkleBase, SparkleStar - SparkleBase
  .byte SparkleRing - SparkleBase

SparkleBase:
SparkleDot:
  inc Sparkles + 0
  rep #$20
  rts

SparkleCross:
  inc Sparkles + 1
  rep #$20
  rts

SparkleTiles:
  .byte $40, $41, $42, $43

SparkleStar:
  inc Sparkles + 2
  lda SparkleTiles + 2
  sta Temp
  rep #$20
  rts

SparkleRing:
  inc Sparkles + 3
  rep #$20
  rts
.a16

; The game over's tune steps with its timer. Its steps lie further from TuneBase than a byte
; reaches, so their offsets are words, kept as a table of low bytes and one of high bytes, and
; the sum is pushed less one, the high byte first, for the return to go to.
PlayTune:
  lda OverTimer
  and #3
  tax
  sep #$20
.a8
  lda TuneLows,x
  clc
  adc #<(TuneBase - 1)
  sta Temp
  lda TuneHighs,x
  adc #>(TuneBase - 1)
  pha
  lda Temp
  pha
  rts

TuneLows:
  .byte <(TuneLow - TuneBase), <(TuneRest - TuneBase), <(TuneHigh - TuneBase)
  .byte <(TuneEnd - TuneBase)
TuneHighs:
  .byte >(TuneLow - TuneBase), >(TuneRest - TuneBase), >(TuneHigh - TuneBase)
  .byte >(TuneEnd - TuneBase)

TuneBase:
TuneLow:
  inc Tunes + 0
  rep #$20
  rts

; The tune's notes, two bytes a note: its pitch and its length.
TuneNotes:
  .repeat 160, note
    .byte $20 + note .mod 24, 8
  .endrepeat

TuneRest:
  inc Tunes + 1
  rep #$20
  rts

TuneHigh:
  inc Tunes + 2
  lda TuneNotes + 1
  sta Temp + 1
  rep #$20
  rts

TuneEnd:
  inc Tunes + 3
  rep #$20
  rts
.a16

; The dust behind the player takes one of four puffs by the frame, each a byte of offsets from
; TrailBase. The low byte of the sum waits in X while the high byte is worked out and stored.
Trail:
  lda Frame
  and #3
  tay
  sep #$30
.a8
.i8
  lda TrailOffsets,y
  clc
  adc #<TrailBase
  tax
  lda #>TrailBase
  adc #0
  sta Vec + 1
  stx Vec
  jmp (Vec)

TrailOffsets:
  .byte TrailPuff - TrailBase, TrailStreak - TrailBase, TrailSwirl - TrailBase
  .byte TrailFade - TrailBase

TrailBase:
TrailPuff:
  inc Trails + 0
  rep #$30
  rts

TrailShades:
  .byte $1C, $18, $14, $10

TrailStreak:
  inc Trails + 1
  lda TrailShades + 1
  sta Temp
  rep #$30
  rts

TrailName:
  .byte "DUST", 0

TrailSwirl:
  inc Trails + 2
  rep #$30
  rts

TrailFade:
  inc Trails + 3
  rep #$30
  rts
.a16
.i16

; The game over's screen waves with its timer. The waves lie further from WaveBase than a byte
; reaches, so their offsets are words, kept as a table of low bytes and one of high bytes; the
; low byte of the sum waits in the accumulator's high byte, and the two go to the vector as one
; word.
PlayWave:
  lda OverTimer
  and #3
  tax
  sep #$20
.a8
  lda WaveLows,x
  clc
  adc #<WaveBase
  xba
  lda WaveHighs,x
  adc #>WaveBase
  xba
  rep #$20
.a16
  sta Vec
  jmp (Vec)

.define WAVES WaveStill - WaveBase, WaveRipple - WaveBase, WaveSwell - WaveBase, WaveBreak - WaveBase
WaveLows:
  .lobytes WAVES
WaveHighs:
  .hibytes WAVES
.undefine WAVES

WaveBase:
WaveStill:
  inc Waves + 0
  rts

; The wave's heights, one byte a column of the screen.
WaveHeights:
  .repeat 256, column
    .byte (column * 7) .mod 32
  .endrepeat

WaveRipple:
  inc Waves + 1
  rts

WaveSwell:
  inc Waves + 2
  lda WaveHeights + 2
  sta Temp
  rts

WaveBreak:
  inc Waves + 3
  rts

; The banner over the title shows one of four lines by the frame, by a run of JMLs entered four
; bytes times the index in; between the halves of the sum it counts the turn and clears the
; scratch word.
ShowBanner:
  lda Frame
  and #3
  asl
  asl
  sep #$20
.a8
  clc
  adc #<BannerJumps
  sta Vec
  ldx #0
  inc BannerTurns
  stz Temp
  sep #$10
.i8
  lda #>BannerJumps
  adc #0
  sta Vec + 1
  jmp (Vec)

BannerJumps:
  jml BannerName
  jml BannerLevel
  jml BannerLives
  jml BannerTime

BannerText:
  .byte "LEVEL 1", 0

BannerName:
  inc Banners + 0
  rep #$30
  rts

BannerLevel:
  inc Banners + 1
  rep #$30
  rts

BannerDigits:
  .byte "0123456789"

BannerLives:
  inc Banners + 2
  lda BannerDigits + 3
  sta Temp
  rep #$30
  rts

BannerTime:
  inc Banners + 3
  rep #$30
  rts
.a16
.i16

; Goes to the address after the one in A, as a return does.
ReturnTo:
  pha
  rts

; Runs the title command that the byte after the call picks, which returns past the byte.
Command:
  lda 1,s
  tax
  inc
  sta 1,s
  lda a:1,x
  and #$00FF
  sta Temp
  asl
  adc Temp
  adc #CommandJumps
  sta Vec
  jmp (Vec)

CommandJumps:
  jmp TitleBlink
  jmp TitleScroll
  jmp TitleChime
  jmp TitleFlash

TitleText:
  .byte "PUSH START", 0

TitleBlink:
  inc Commands + 0
  rts

TitleScroll:
  inc Commands + 2
  inc Score
  rts

ChimeNotes:
  .word $0100, $0200

TitleChime:
  inc Commands + 4
  lda ChimeNotes + 2
  sta Temp
  rts

TitleFlash:
  inc Commands + 6
  lda Score
  eor #$0055
  sta Score
  rts

; Each button newly pressed calls its action, from B down to R.
ReadButtons:
  PressesSince Pad, Held, Pressed
  lda Pressed
  ldx #0
@next:
  asl
  bcc @skip
  pha
  phx
  txa
  jsr ButtonAction
  plx
  pla
@skip:
  inx
  cpx #12
  bne @next
  rts

; The first eight buttons' actions are a run of JMPs that the button's index picks, three bytes
; each; the shoulder and face buttons' are BRLs that a table of words points into.
ButtonAction:
  cmp #8
  bcs @others
  sta Temp
  asl
  adc Temp
  adc #ActionJumps
  sta Vec
  jmp (Vec)
@others:
  sbc #8
  asl
  tax
  jmp (OtherEntries,x)

ActionJumps:
  jmp PressB
  jmp PressY
  jmp PressSelect
  jmp PressStart
  jmp PressUp
  jmp PressDown
  jmp PressLeft
  jmp PressRight

OtherEntries:
  .addr OtherJumps + 0, OtherJumps + 3, OtherJumps + 6, OtherJumps + 9

OtherJumps:
  brl PressA
  brl PressX
  brl PressL
  brl PressR

; Start plays from the title, and pauses and unpauses the play.
PressStart:
  inc Actions + 6
  lda State
  cmp #3
  beq @ignored
  tax
  bne @toggle
  stz PlayTimer
@toggle:
  txa
  asl
  tax
  lda NextState,x
  jsr SetState
@ignored:
  rts

NextState:
  .word 1, 2, 1

PressB:
  inc Actions + 0
  lda #$0010
  tsb Score
  rts

PressY:
  inc Actions + 2
  lda #$0100
  trb Score
  rts

PressSelect:
  inc Actions + 4
  lda Score
  xba
  sta Score
  rts

Steps:
  .word 1, 2, 4, 8

PressUp:
  inc Actions + 8
  lda Score
  clc
  adc Steps + 2
  sta Score
  rts

PressDown:
  inc Actions + 10
  dec Score
  rts

PressLeft:
  inc Actions + 12
  asl Score
  rts

PressRight:
  inc Actions + 14
  lsr Score
  rts

PressA:
  inc Actions + 16
  rts

PressX:
  inc Actions + 18
  rts

ShoulderText:
  .byte "L R", 0

PressL:
  inc Actions + 20
  rts

PressR:
  inc Actions + 22
  rts

; The effects, which a return enters in the run of BRLs at EffectJumps.
EffectJumps:
  brl EffectShake
  brl EffectFlash
  brl EffectSound
  brl EffectSlow

EffectShake:
  inc Effects + 0
  rts

Sounds:
  .word $10, $20, $30, $40

EffectSound:
  inc Effects + 4
  lda Effects + 4
  and #3
  asl
  tax
  lda Sounds,x
  sta Temp
  rts

EffectNames:
  .byte "FLASH", 0

EffectFlash:
  inc Effects + 2
  lda Score
  eor #$000F
  sta Score
  rts

EffectSlow:
  inc Effects + 6
  rts

DropNames:
  .byte "COIN LIFE", 0

DropCoin:
  inc Drops + 0
  lda Score
  clc
  adc #5
  sta Score
  rtl

DropLife:
  inc Drops + 4
  rtl

; --- Bank $01: the enemies, some effects and drops --------------------------------------------
.segment "ENEMIES"
; Each enemy's behaviour, by its kind: a word of offsets from BehaviourBase, returned to.
MoveEnemies:
  phb
  phk
  plb
  ldx #(EnemyCount - 1) * 2
@next:
  stx Slot
  jsr Behave
  ldx Slot
  dex
  dex
  bpl @next
  plb
  rtl

Behave:
  ldy EnemyKind,x
  lda BehaviourOffsets,y
  clc
  adc #.loword(BehaviourBase) - 1
  pha
  rts

BehaviourOffsets:
  .word Drifter - BehaviourBase, Diver - BehaviourBase, Spinner - BehaviourBase
  .word Turret - BehaviourBase

Speeds:
  .word 1, 2, 3

BehaviourBase:
Drifter:
  inc Kinds + 0
  lda Speeds + 0
  sta Temp
  rts

Diver:
  inc Kinds + 2
  lda Speeds + 2
  sta Temp
  rts

SpinAngles:
  .word 0, 64, 128, 192

Spinner:
  inc Kinds + 4
  inc EnemyTimer,x
  lda EnemyTimer,x
  and #3
  asl
  tay
  lda SpinAngles,y
  sta Temp
  rts

; A turret makes a drop every eighth of its frames, the kind of drop by turns, by a return into
; the run of JMLs at DropJumps.
Turret:
  inc Kinds + 6
  inc EnemyTimer,x
  lda EnemyTimer,x
  and #7
  bne @done
  inc DropRuns
  lda DropRuns
  and #3
  asl
  asl
  clc
  adc #.loword(DropJumps) - 1
  jsl ReturnLongTo
@done:
  rts

; Goes to the address in this bank after the one in A, as a long return does.
ReturnLongTo:
  phk
  pha
  rtl

DropJumps:
  jml DropCoin
  jml DropGem
  jml DropLife
  jml DropBomb

TurretName:
  .byte "TURRET", 0

DropGem:
  inc Drops + 2
  lda Score
  clc
  adc #10
  sta Score
  rtl

DropBomb:
  inc Drops + 6
  rtl

; The weather changes with the play's timer, each a byte of offsets from WeatherBase, read long
; as the data bank is the caller's. The sum, its low byte kept in Y, goes to a small routine that
; pushes it for a long return to this bank, which the code pushed first.
Weather:
  lda PlayTimer
  and #3
  tax
  sep #$30
.a8
.i8
  phk
  lda f:WeatherOffsets,x
  clc
  adc #<(WeatherBase - 1)
  tay
  lda #>(WeatherBase - 1)
  adc #0
  jmp ReturnLongToHalves

; Goes, by a long return, to the address after the one whose high byte is in A and whose low byte
; is in Y, in the bank pushed before.
ReturnLongToHalves:
  pha
  phy
  rtl

WeatherOffsets:
  .byte WeatherClear - WeatherBase, WeatherRain - WeatherBase, WeatherSnow - WeatherBase
  .byte WeatherWind - WeatherBase

WeatherBase:
WeatherClear:
  inc Weathers + 0
  rep #$30
  rtl

WeatherName:
  .byte "RAIN", 0

WeatherRain:
  inc Weathers + 1
  rep #$30
  rtl

WeatherFlakes:
  .byte 3, 5, 7, 9

WeatherSnow:
  inc Weathers + 2
  lda f:WeatherFlakes + 2
  sta Temp
  rep #$30
  rtl

WeatherWind:
  inc Weathers + 3
  rep #$30
  rtl
.a16
.i16
