; A cartridge on a LoROM board with fast ROM whose game is a run of scenes, as a larger game is
; built: each scene is a record in ROM among the data, with its name, its counts, a long pointer to
; its tiles and long pointers to its init, per-frame and vertical-blank handlers. Older scenes
; pack the pointers in three bytes each, newer ones in four, a pad byte after each; the record says
; which in its first byte. The records and the table that the scene number picks them by lie in a
; bank of their own, the handlers in two others, several of them right after a table or a string.
;
; The scene manager reads the record through a long pointer in the direct page, copies the handler
; pointers into work RAM, and calls them by JSL to stubs that go on by JML [pointer]; the NMI
; handler calls the scene's vertical-blank handler so, with 8-bit registers, and one such handler
; relies on that and sets no widths of its own. The game moves to the next scene when Start is
; pressed and when the scene's time runs out.
;
; Each enemy kind has a record too, with its speed, its hit points and a long pointer to its
; behaviour, and the enemies' update loop calls each behaviour through its kind's record.
;
; The backdrop's colour is the score that the handlers keep.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame      = $00                ; word: frames counted by the NMI handler
FrameDone  = $02                ; word: set by the NMI handler, cleared by the main loop
Pad        = $04                ; word: the first pad, as auto-read
Held       = $06                ; word: the pad as the main loop saw it last
Scene      = $08                ; word: the scene number
Timer      = $0A                ; word: frames left in the scene
Record     = $0C                ; long: the scene's record
Stride     = $10                ; word: the size of the record's pointers
TileCount  = $12                ; word: bytes of the scene's tiles
EnemyBytes = $14                ; word: the scene's enemies, times 8
Pointers   = $18                ; the record's long pointers, four bytes each:
TilePtr    = $18                ;   its tiles
InitPtr    = $1C                ;   what sets the scene up
FramePtr   = $20                ;   what runs each frame
VblankPtr  = $24                ;   what the NMI handler runs
NameSum    = $28                ; word: the scene's name, its bytes added up
TileSum    = $2A                ; word: the scene's tiles, their bytes added up
Switches   = $2C                ; word: scenes left, for whatever reason
PadSwitches = $2E               ; word: of those, by Start
Inits      = $30                ; word: init handlers run
Steps      = $32                ; word: per-frame handlers run
Vblanks    = $34                ; word: vertical-blank handlers run
Scroll     = $36                ; word: the background's scroll
Behave     = $38                ; long: the enemy's behaviour, which the update loop calls
Score      = $3C                ; word: what the handlers add up
Defeated   = $3E                ; word: enemies whose hit points ran out
Waves      = $40                ; byte: counted by the 8-bit vertical-blank handler
Enemies    = $0200              ; 8 bytes each: the kind's offset in Kinds, x, hit points, phase
EnemyX     = Enemies + 2
EnemyHp    = Enemies + 4
EnemyPhase = Enemies + 6
EnemiesEnd = Enemies + 8 * 8

SceneFrames = 32                ; before the timer moves to the next scene
StartButton = $1000             ; in the auto-read word

; A scene's record: the size of its pointers, then its name, then its counts, then the pointers.
RecName     = 1
NameLength  = 8
RecTiles    = RecName + NameLength
RecEnemies  = RecTiles + 2
RecPointers = RecEnemies + 2

; An enemy kind's record.
KindSpeed     = 0
KindHp        = 2
KindBehaviour = 4
KindSize      = 8

; --- Bank $80, which bank $00 reaches too --------------------------------------------------------
.segment "CODE"
FastVectors

Reset:
  EnterNativeModeFast
  ClearWords $00, EnemiesEnd
  lda #$0000
  jsr LoadScene
  EnableNmi

MainLoop:
  AwaitFrame FrameDone
  ; Start, pressed since the last frame, or the end of the scene's time moves to the next scene.
  lda Held
  eor #$FFFF
  and Pad
  ldx Pad
  stx Held
  and #StartButton
  beq @timer
  inc PadSwitches
  bra @next
@timer:
  dec Timer
  bne @run
@next:
  jsr NextScene
@run:
  jsl CallFrame
  jsr UpdateEnemies
  ShowAsBackdrop Score
  jmp MainLoop

NextScene:
  inc Switches
  lda Scene
  inc a
  cmp #(SceneTableEnd - SceneTable) / 3
  bcc LoadScene
  lda #$0000
  ; Falls through.

; With 16-bit registers: makes scene A the one in force, from its record, and sets it up.
LoadScene:
  sta Scene
  asl
  adc Scene
  tax
  lda f:SceneTable,x
  sta Record
  lda f:SceneTable + 1,x
  sta Record + 1
  sep #$20
  lda [Record]
  sta Stride
  stz Stride + 1
  rep #$20

  ; The name's bytes up to its first zero.
  stz NameSum
  ldy #RecName
@name:
  lda [Record],y
  and #$00FF
  beq @named
  clc
  adc NameSum
  sta NameSum
  iny
  cpy #RecName + NameLength
  bcc @name
@named:
  ldy #RecTiles
  lda [Record],y
  sta TileCount
  ldy #RecEnemies
  lda [Record],y
  asl
  asl
  asl
  sta EnemyBytes

  ; The four pointers, at the record's stride, each to a slot of four bytes.
  ldy #RecPointers
  ldx #$0000
@pointer:
  lda [Record],y
  sta Pointers,x
  iny
  iny
  lda [Record],y
  and #$00FF
  sta Pointers + 2,x
  tya
  dec a
  dec a
  clc
  adc Stride
  tay
  inx
  inx
  inx
  inx
  cpx #VblankPtr + 4 - Pointers
  bcc @pointer

  ; The tiles, as they would be sent to video RAM.
  stz TileSum
  ldy #$0000
@tile:
  lda [TilePtr],y
  and #$00FF
  clc
  adc TileSum
  sta TileSum
  iny
  cpy TileCount
  bcc @tile

  ; The enemies take the kinds in turn, each with its kind's hit points.
  ldx #$0000
  ldy #$0000
@enemy:
  cpx EnemyBytes
  bcs @spawned
  tya
  sta Enemies,x
  phx
  tyx
  lda f:Kinds + KindHp,x
  plx
  sta EnemyHp,x
  txa
  asl
  sta EnemyX,x
  stz EnemyPhase,x
  tya
  clc
  adc #KindSize
  cmp #KindsEnd - Kinds
  bcc @kind
  lda #$0000
@kind:
  tay
  txa
  clc
  adc #8
  tax
  bra @enemy
@spawned:
  lda #SceneFrames
  sta Timer
  jsl CallInit
  rts

; With 16-bit registers: each enemy's behaviour, with its kind's speed in A and the enemy in X.
UpdateEnemies:
  ldx #$0000
@enemy:
  cpx EnemyBytes
  bcs @done
  phx
  lda Enemies,x
  tax
  lda f:Kinds + KindBehaviour,x
  sta Behave
  lda f:Kinds + KindBehaviour + 1,x
  sta Behave + 1
  lda f:Kinds + KindSpeed,x
  plx
  phx
  jsl CallBehave
  plx
  txa
  clc
  adc #8
  tax
  bra @enemy
@done:
  rts

CallInit:
  jml [InitPtr]

CallFrame:
  jml [FramePtr]

CallVblank:
  jml [VblankPtr]

CallBehave:
  jml [Behave]

Nmi:
  EnterHandler
  sep #$30
  jsl CallVblank
  rep #$30
  SignalFrame Frame, Pad, FrameDone
  LeaveHandler

; --- Bank $81: the scenes' handlers --------------------------------------------------------------
.segment "HANDLERS"
TitleInit:
  lda NameSum
  sta Score
  inc Inits
  rtl

TitleBanner:
  .byte "PUSH START", 0

TitleStep:
  inc Steps
  lda Score
  clc
  adc TileSum
  sta Score
  rtl

; Entered with 8-bit registers, as all vertical-blank handlers are.
TitleVblank:
  rep #$30
  inc Vblanks
  lda Frame
  and #$0007
  sta Scroll
  sep #$20
  sta $210D                     ; BG1HOFS
  stz $210D
  rtl

; A wave that the field's background sways by.
FieldWaves:
  .byte 0, 1, 2, 3, 4, 3, 2, 1, 0, $FF, $FE, $FD, $FC, $FD, $FE, $FF

; Entered with 8-bit registers, which it keeps: it sets no widths.
FieldVblank:
  inc Waves
  lda Scroll
  clc
  adc #$03
  sta Scroll
  and #$0F
  tax
  lda f:FieldWaves,x
  sta $210D                     ; BG1HOFS
  stz $210D
  lda Waves
  cmp #$40
  bcc @counted
  lda #$00
  sta Waves
@counted:
  rep #$20
  inc Vblanks
  rtl

CaveStep:
  inc Steps
  lda Score
  asl
  adc Defeated
  eor Frame
  sta Score
  rtl

CaveVblank:
  rep #$20
  inc Vblanks
  lda Score
  lsr
  sta Scroll
  rtl

; --- Bank $82: the tiles and the enemies' behaviours ---------------------------------------------
.segment "ART"
TitleTiles:
  .byte $00, $3C, $42, $81, $81, $42, $3C, $00, $18, $18, $24, $24, $42, $7E, $81, $81

FieldPalette:
  .word $0000, $03E0, $7C00, $001F

FieldInit:
  inc Inits
  lda #$0100
  sta Scroll
  lda Score
  clc
  adc NameSum
  sta Score
  rtl

FieldStep:
  inc Steps
  lda Score
  eor Frame
  clc
  adc TileCount
  sta Score
  rtl

FieldTiles:
  .byte $FF, $81, $BD, $A5, $A5, $BD, $81, $FF, $10, $38, $7C, $FE, $38, $38, $38, $00
  .byte $AA, $55, $AA, $55, $AA, $55, $AA, $55

CaveTiles:
  .byte $07, $0F, $1F, $3F, $7F, $FF, $FE, $FC, $F8, $F0, $E0, $C0

CaveInit:
  inc Inits
  lda TileSum
  eor NameSum
  sta Score
  rtl

; With 16-bit registers: the enemy in X moves on by the speed in A.
Walk:
  clc
  adc EnemyX,x
  sta EnemyX,x
  jmp Wear

; How high a flyer is, by its phase.
FlyHeights:
  .byte 0, 2, 5, 7, 8, 7, 5, 2

Fly:
  lda EnemyPhase,x
  inc a
  and #$0007
  sta EnemyPhase,x
  phx
  tax
  lda f:FlyHeights,x
  plx
  and #$00FF
  clc
  adc EnemyX,x
  sta EnemyX,x
  bra Wear

Hop:
  asl
  eor EnemyPhase,x
  sta EnemyPhase,x
  lsr
  adc EnemyX,x
  sta EnemyX,x
  ; Falls through.

; Each move costs a hit point, and one that runs out is counted and scores.
Wear:
  lda EnemyHp,x
  beq @done
  dec a
  sta EnemyHp,x
  bne @done
  inc Defeated
  lda Score
  clc
  adc EnemyX,x
  sta Score
@done:
  rtl

; --- Bank $83: the records ---------------------------------------------------------------------
.segment "RECORDS"
; A scene whose pointers take three bytes each.
.macro Scene3 name, tiles, tiles_end, enemies, init, step, vblank
  .byte 3
  .byte name
  .res NameLength - .strlen(name), 0
  .word tiles_end - tiles, enemies
  .faraddr tiles, init, step, vblank
.endmacro

; The same with four bytes to each pointer, the last a pad byte.
.macro Scene4 name, tiles, tiles_end, enemies, init, step, vblank
  .byte 4
  .byte name
  .res NameLength - .strlen(name), 0
  .word tiles_end - tiles, enemies
  .faraddr tiles
  .byte 0
  .faraddr init
  .byte 0
  .faraddr step
  .byte 0
  .faraddr vblank
  .byte 0
.endmacro

; What the scene number picks.
SceneTable:
  .faraddr TitleScene, FieldScene, CaveScene, TowerScene
SceneTableEnd:

TitleScene:
  Scene3 "TITLE", TitleTiles, FieldPalette, 2, TitleInit, TitleStep, TitleVblank
FieldScene:
  Scene4 "FIELD", FieldTiles, CaveTiles, 6, FieldInit, FieldStep, FieldVblank
CaveScene:
  Scene3 "CAVE", CaveTiles, CaveInit, 8, CaveInit, CaveStep, CaveVblank
TowerScene:
  Scene4 "TOWER", TitleTiles, FieldPalette, 5, TowerInit, CaveStep, FieldVblank

; Speed, hit points and behaviour, and a pad byte.
Kinds:
  .word 1, 40
  .faraddr Walk
  .byte 0
  .word 2, 24
  .faraddr Fly
  .byte 0
  .word 3, 12
  .faraddr Hop
  .byte 0
KindsEnd:

; The tower's init lies in this bank, after the records.
TowerInit:
  inc Inits
  lda #$5555
  sta Score
  rtl

; --- The header, as a LoROM board with fast ROM has it -----------------------------------------
; LoROM with fast ROM; ROM only; 128 KB of ROM; no RAM.
FastHeader "SCENE RECORDS        ", $30, $00, $07, $00
