; A cartridge on a LoROM board with fast ROM, written by hand in assembly as action games of its
; time were: the accumulator is mostly 8 bits wide, and the objects are kept as parallel arrays,
; one for each field, indexed by the object's slot. An object's update is a long address kept in
; three arrays of bytes, its low, high and bank bytes; the update loop copies the slot's bytes to a
; vector on the direct page and jumps through it. An object's drawing is an address less one kept
; in two more arrays, which the drawing loop pushes for an RTS. Spawning an object, or moving it on
; to another state, stores the new handler's bytes there as constants, by X or by Y, some with the
; bank and some without, one kind through a pointer to its slot. The fliers keep their behaviour in
; an array of words as well, which their update calls through with a 16-bit accumulator.
;
; Twelve slots: the player, three shots, three walkers, two hoppers, two fliers and a firework.
; Right walks the player on, B fires a shot, which bursts once it has flown its time. The NMI goes
; through a vector in work RAM, and the main loop waits for a flag that it sets, then for the pads'
; auto-read.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame      = $00                ; word: frames counted by the NMI handler
NmiFlag    = $02                ; byte: set by the NMI handler, cleared by the main loop
Pad        = $04                ; word: the first pad, as auto-read
Pressed    = $06                ; word: the buttons that went down this frame
NmiVec     = $08                ; word: the NMI's handler, in bank $80
UpdateVec  = $10                ; long: the update of the object in hand
ObjPtr     = $14                ; word: its slot in ObjLo, for the fields by (ObjPtr),Y
Slot       = $16                ; byte: the object in hand
NextShot   = $17                ; byte: the slot of the next shot fired
Passes     = $18                ; word: rounds of the main loop
Spawned    = $1A                ; byte: shots fired
Counts     = $40                ; words, one for each handler, as numbered below

ObjCount   = 12
ObjLo      = $0300              ; the update's address, a byte of it in each array
ObjHi      = ObjLo + ObjCount
ObjBank    = ObjHi + ObjCount
ObjDrawLo  = ObjBank + ObjCount ; the drawing's address less one
ObjDrawHi  = ObjDrawLo + ObjCount
ObjX       = ObjDrawHi + ObjCount
ObjY       = ObjX + ObjCount
ObjTimer   = ObjY + ObjCount
ObjThink   = ObjTimer + ObjCount ; words, by the slot twice: the fliers' behaviour
ObjEnd     = ObjThink + 2 * ObjCount
OamBuf     = $0400              ; four bytes for each slot
OamEnd     = OamBuf + 4 * ObjCount

; The handlers that count their runs.
kPlayerStand = 0
kPlayerWalk  = 1
kShotFly     = 2
kShotBurst   = 3
kWalkLeft    = 4
kWalkRight   = 5
kHopWait     = 6
kHopRise     = 7
kHopFall     = 8
kFlierDive   = 9
kFlierClimb  = 10
kFireBoom    = 11
kFireRest    = 12
kDrawPlayer  = 13
kDrawShot    = 14
kDrawEnemy   = 15
kDrawBoom    = 16
kDrawNothing = 17

; In the high byte of the auto-read word.
RightButton = $01
BButton     = $80

ShotTime  = 20
BurstTime = 8
WalkTime  = 16
HopTime   = 10
LeapTime  = 6
DiveTime  = 12
BoomTime  = 8
RestTime  = 24

.macro Tally counter
  rep #$20
  inc Counts + 2 * counter
  sep #$20
.endmacro

; --- Bank $80: start-up, the main loop and the object loop ---------------------------------------
.segment "CODE"
FastVectors

Nmi:
  jmp (NmiVec)

Reset:
  EnterNativeModeFast
  ClearWords $00, OamEnd
  sep #$30
  lda #<NmiGame
  sta NmiVec
  lda #>NmiGame
  sta NmiVec+1
  jsl InitObjects
  lda #$81                      ; NMI and the auto-read
  sta $4200

MainLoop:
  sep #$30
@wait:
  lda NmiFlag
  beq @wait
  stz NmiFlag
  jsr ReadPad
  jsr UpdateObjects
  jsl DrawObjects
  rep #$20
  inc Passes
  sep #$20
  bra MainLoop

; Once the auto-read is done: the first pad, and which of its buttons went down since the last.
ReadPad:
  rep #$20
  lda Pad
  sta Pressed                   ; what was held before
  sep #$20
  ReadPadAfterAutoRead Pad
  lda Pressed
  eor #$FFFF
  and Pad
  sta Pressed
  sep #$20
  rts

; Each slot's update, entered by a long jump with the slot in X and its place in ObjLo in ObjPtr.
UpdateObjects:
  ldx #0
@next:
  stx Slot
  lda ObjLo,x
  sta UpdateVec
  lda ObjHi,x
  sta UpdateVec+1
  lda ObjBank,x
  sta UpdateVec+2
  rep #$21
  txa
  adc #ObjLo
  sta ObjPtr
  sep #$20
  jsl CallUpdate
  ldx Slot
  inx
  cpx #ObjCount
  bne @next
  rts

CallUpdate:
  jml [UpdateVec]

NmiGame:
  SaveForHandler
  lda $4210                     ; acknowledges the NMI
  stz $2102                     ; OAMADD
  stz $2103
  stz $4300                     ; one register, written once a byte
  lda #$04                      ; OAMDATA
  sta $4301
  ldx #OamBuf
  stx $4302
  stz $4304
  ldx #OamEnd - OamBuf
  stx $4305
  lda #$01
  sta $420B
  lda #$0F
  sta $2100
  rep #$20
  inc Frame
  sep #$20
  lda #$01
  sta NmiFlag
  RestoreAfterHandler
  rti

; --- Bank $81: the player, the walkers, the fliers and the drawing -------------------------------
.segment "ACTORS"
.a8
.i8

InitObjects:
  ldx #0
@free:
  lda #<Idle
  sta ObjLo,x
  lda #>Idle
  sta ObjHi,x
  lda #^Idle
  sta ObjBank,x
  lda #<(DrawNothing-1)
  sta ObjDrawLo,x
  lda #>(DrawNothing-1)
  sta ObjDrawHi,x
  inx
  cpx #ObjCount
  bne @free
  lda #1
  sta NextShot
  jsr SpawnPlayer
  jsr SpawnWalkers
  jsr SpawnFliers
  jsl SpawnHoppers
  jsl SpawnFirework
  rtl

SpawnPlayer:
  lda #32
  sta ObjX
  lda #160
  sta ObjY
  lda #<PlayerStand
  sta ObjLo
  lda #>PlayerStand
  sta ObjHi
  lda #^PlayerStand
  sta ObjBank
  lda #<(DrawPlayer-1)
  sta ObjDrawLo
  lda #>(DrawPlayer-1)
  sta ObjDrawHi
  rts

; Slots 4 to 6, each a little further on and turning a little later than the one before.
SpawnWalkers:
  ldy #4
@next:
  lda #<WalkLeft
  sta ObjLo,y
  lda #>WalkLeft
  sta ObjHi,y
  lda #^WalkLeft
  sta ObjBank,y
  lda #>(DrawEnemy-1)
  sta ObjDrawHi,y
  lda #<(DrawEnemy-1)
  sta ObjDrawLo,y
  tya
  asl
  asl
  sta ObjTimer,y
  asl
  asl
  sta ObjX,y
  lda #120
  sta ObjY,y
  iny
  cpy #7
  bne @next
  rts

; Slots 9 and 10, whose behaviour is a word beside their update.
SpawnFliers:
  ldx #9
@next:
  lda #<FlierUpdate
  sta ObjLo,x
  lda #^FlierUpdate
  sta ObjBank,x
  lda #>FlierUpdate
  sta ObjHi,x
  lda #<(DrawEnemy-1)
  sta ObjDrawLo,x
  lda #>(DrawEnemy-1)
  sta ObjDrawHi,x
  lda #60
  sta ObjY,x
  txa
  asl
  asl
  asl
  sta ObjX,x
  lda #DiveTime
  sta ObjTimer,x
  cpx #9
  bne @late
  lsr ObjTimer,x                ; the first dives half as long at first
@late:
  txa
  asl
  tay
  rep #$20
  lda #.loword(FlierDive)
  sta ObjThink,y
  sep #$20
  inx
  cpx #11
  bne @next
  rts

; A free slot.
Idle:
  rtl

PlayerStand:
  Tally kPlayerStand
  jsr PlayerFire
  lda Pad+1
  and #RightButton
  beq @stay
  lda #<PlayerWalk
  sta ObjLo,x
  lda #>PlayerWalk
  sta ObjHi,x
@stay:
  rtl

PlayerWalk:
  Tally kPlayerWalk
  jsr PlayerFire
  inc ObjX,x
  inc ObjX,x
  lda Pad+1
  and #RightButton
  bne @stay
  lda #>PlayerStand
  sta ObjHi,x
  lda #<PlayerStand
  sta ObjLo,x
@stay:
  rtl

; On B, a shot from where the player stands, in slots 1 to 3 by turns.
PlayerFire:
  lda Pressed+1
  bpl @none
  ldy NextShot
  lda #<ShotFly
  sta ObjLo,y
  lda #>ShotFly
  sta ObjHi,y
  lda #^ShotFly
  sta ObjBank,y
  lda #<(DrawShot-1)
  sta ObjDrawLo,y
  lda #>(DrawShot-1)
  sta ObjDrawHi,y
  lda ObjX,x
  sta ObjX,y
  lda ObjY,x
  sta ObjY,y
  lda #ShotTime
  sta ObjTimer,y
  inc Spawned
  iny
  cpy #4
  bne @keep
  ldy #1
@keep:
  sty NextShot
@none:
  rts

; The walkers turn through the pointer to their slot: its low byte at 0, its high byte a whole
; array further on.
WalkLeft:
  Tally kWalkLeft
  dec ObjX,x
  dec ObjTimer,x
  bne @done
  lda #WalkTime
  sta ObjTimer,x
  ldy #0
  lda #<WalkRight
  sta (ObjPtr),y
  ldy #ObjHi - ObjLo
  lda #>WalkRight
  sta (ObjPtr),y
@done:
  rtl

WalkRight:
  Tally kWalkRight
  inc ObjX,x
  dec ObjTimer,x
  bne @done
  lda #WalkTime
  sta ObjTimer,x
  ldy #ObjHi - ObjLo
  lda #>WalkLeft
  sta (ObjPtr),y
  lda #<WalkLeft
  ldy #0
  sta (ObjPtr),y
@done:
  rtl

; Calls the flier's behaviour by the slot twice.
FlierUpdate:
  txa
  asl
  tax
  jsr (ObjThink,x)
  ldx Slot
  rtl

FlierDive:
  Tally kFlierDive
  ldy Slot
  lda ObjY,y
  inc a
  sta ObjY,y
  lda ObjTimer,y
  dec a
  sta ObjTimer,y
  bne @done
  lda #DiveTime
  sta ObjTimer,y
  rep #$20
  lda #.loword(FlierClimb)
  sta ObjThink,x
  sep #$20
@done:
  rts

FlierClimb:
  Tally kFlierClimb
  ldy Slot
  lda ObjY,y
  dec a
  sta ObjY,y
  lda ObjTimer,y
  dec a
  sta ObjTimer,y
  bne @done
  lda #DiveTime
  sta ObjTimer,y
  rep #$20
  lda #.loword(FlierDive)
  sta ObjThink,x
  sep #$20
@done:
  rts

; Each slot's drawing, entered by an RTS with the slot in X.
DrawObjects:
  ldx #0
@next:
  jsr CallDraw
  inx
  cpx #ObjCount
  bne @next
  rtl

CallDraw:
  lda ObjDrawHi,x
  pha
  lda ObjDrawLo,x
  pha
  rts

DrawPlayer:
  Tally kDrawPlayer
  lda #$00
  bra DrawSprite

DrawShot:
  Tally kDrawShot
  lda #$01
  bra DrawSprite

DrawEnemy:
  Tally kDrawEnemy
  lda #$02
  bra DrawSprite

DrawBoom:
  Tally kDrawBoom
  lda #$03
DrawSprite:
  xba
  txa
  asl
  asl
  tay
  lda ObjX,x
  sta OamBuf,y
  lda ObjY,x
  sta OamBuf+1,y
  xba
  sta OamBuf+2,y
  lda #$30
  sta OamBuf+3,y
  rts

DrawNothing:
  Tally kDrawNothing
  txa
  asl
  asl
  tay
  lda #$F0                      ; below the picture
  sta OamBuf+1,y
  rts

; --- Bank $82: the shots, the hoppers and the firework -------------------------------------------
.segment "EFFECTS"
.a8
.i8

ShotFly:
  Tally kShotFly
  lda ObjX,x
  clc
  adc #6
  sta ObjX,x
  dec ObjTimer,x
  bne @done
  lda #BurstTime
  sta ObjTimer,x
  lda #<ShotBurst
  sta ObjLo,x
  lda #>ShotBurst
  sta ObjHi,x
  lda #<(DrawBoom-1)
  sta ObjDrawLo,x
  lda #>(DrawBoom-1)
  sta ObjDrawHi,x
@done:
  rtl

; Back to a free slot in the other bank.
ShotBurst:
  Tally kShotBurst
  dec ObjTimer,x
  bne @done
  txy
  lda #^Idle
  sta ObjBank,y
  lda #>Idle
  sta ObjHi,y
  lda #<Idle
  sta ObjLo,y
  lda #>(DrawNothing-1)
  sta ObjDrawHi,y
  lda #<(DrawNothing-1)
  sta ObjDrawLo,y
@done:
  rtl

; Slots 7 and 8, which wait five and ten rounds before their first leap.
SpawnHoppers:
  ldx #7
@next:
  lda #<HopWait
  sta ObjLo,x
  lda #>HopWait
  sta ObjHi,x
  lda #^HopWait
  sta ObjBank,x
  lda #<(DrawEnemy-1)
  sta ObjDrawLo,x
  lda #>(DrawEnemy-1)
  sta ObjDrawHi,x
  lda #180
  sta ObjY,x
  txa
  sec
  sbc #6
  sta ObjTimer,x
  asl
  asl
  adc ObjTimer,x
  sta ObjTimer,x
  asl
  asl
  asl
  sta ObjX,x
  inx
  cpx #9
  bne @next
  rtl

HopWait:
  Tally kHopWait
  dec ObjTimer,x
  bne @done
  lda #LeapTime
  sta ObjTimer,x
  txy
  lda #<HopRise
  sta ObjLo,y
  lda #^HopRise
  sta ObjBank,y
  lda #>HopRise
  sta ObjHi,y
@done:
  rtl

HopRise:
  Tally kHopRise
  dec ObjY,x
  dec ObjY,x
  dec ObjTimer,x
  bne @done
  lda #LeapTime
  sta ObjTimer,x
  ldy Slot
  lda #>HopFall
  sta ObjHi,y
  lda #<HopFall
  sta ObjLo,y
@done:
  rtl

HopFall:
  Tally kHopFall
  inc ObjY,x
  inc ObjY,x
  dec ObjTimer,x
  bne @done
  lda #HopTime
  sta ObjTimer,x
  lda #<HopWait
  sta ObjLo,x
  lda #>HopWait
  sta ObjHi,x
  lda #^HopWait
  sta ObjBank,x
@done:
  rtl

SpawnFirework:
  ldx #11
  lda #128
  sta ObjX,x
  lda #40
  sta ObjY,x
  lda #BoomTime
  sta ObjTimer,x
  lda #^FireBoom
  sta ObjBank,x
  lda #>FireBoom
  sta ObjHi,x
  lda #<FireBoom
  sta ObjLo,x
  lda #<(DrawBoom-1)
  sta ObjDrawLo,x
  lda #>(DrawBoom-1)
  sta ObjDrawHi,x
  rtl

FireBoom:
  Tally kFireBoom
  dec ObjTimer,x
  bne @done
  lda #RestTime
  sta ObjTimer,x
  lda #>FireRest
  sta ObjHi,x
  lda #<FireRest
  sta ObjLo,x
  lda #>(DrawNothing-1)
  sta ObjDrawHi,x
  lda #<(DrawNothing-1)
  sta ObjDrawLo,x
@done:
  rtl

FireRest:
  Tally kFireRest
  dec ObjTimer,x
  bne @done
  lda #BoomTime
  sta ObjTimer,x
  lda #<FireBoom
  sta ObjLo,x
  lda #>FireBoom
  sta ObjHi,x
  lda #<(DrawBoom-1)
  sta ObjDrawLo,x
  lda #>(DrawBoom-1)
  sta ObjDrawHi,x
@done:
  rtl

FastHeader "OBJECT ARRAYS        ", $30, $00, $08, $00
