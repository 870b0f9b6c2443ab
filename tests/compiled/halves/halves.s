; A cartridge on a LoROM board with fast ROM, written by hand in assembly as most games of its time
; were: the accumulator is mostly 8 bits wide, and so every pointer to a handler is set a byte at a
; time. The NMI and the IRQ go through vectors in work RAM, which each state of the game sets as it
; comes in, the title, play and the pause each their own, and the main loop runs the state's step
; through a third vector. The vectors are set low byte first or high byte first, the IRQ's with its
; bank, from the accumulator or from the index registers, and now and then with other work between
; a load and its store. Each object of play keeps the address of its update in its record; the
; update loop copies it to a vector and jumps through it, and an update moves its object on to the
; next by writing another address there. Two states are entered by an RTS to an address whose
; halves were pushed.
;
; The main loop waits for a flag that the NMI handlers set, then for the pads' auto-read. Start
; goes from the title to play and between play and the pause, Select from play back to the title,
; and A wakes the objects that rest.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame      = $00                ; word: frames counted by the NMI handlers
NmiFlag    = $02                ; byte: set by the NMI handlers, cleared by the main loop
Pad        = $04                ; word: the first pad, as auto-read
Pressed    = $06                ; word: the buttons that went down this frame
NmiVec     = $08                ; word: the NMI's handler, in bank $80
StepVec    = $0A                ; word: the state's step, in bank $80
IrqVec     = $0C                ; long: the IRQ's handler
UpdateVec  = $10                ; word: the update of the object in hand, in bank $81
State      = $12                ; byte: 0 the title, 1 play, 2 the pause
Switches   = $13                ; byte: states entered
Scroll     = $14                ; byte: the background's scroll, which play moves
KindsRun   = $15                ; byte: a bit for each kind of update that ran
Counts     = $20                ; bytes, one for each handler:
TitleNmis  = $20
PlayNmis   = $21
PauseNmis  = $22
TitleIrqs  = $23
PlayIrqs   = $24
PauseIrqs  = $25
TitleSteps = $26
PlaySteps  = $27
PauseSteps = $28
Entered    = $29                ; play entered from the title
Resumed    = $2A                ; play entered from the pause
Objects    = $0200              ; 8 bytes each: the update's address, x, y, a timer
ObjUpdate  = Objects
ObjX       = Objects + 2
ObjY       = Objects + 3
ObjTimer   = Objects + 4
ObjSize    = 8
ObjCount   = 6
ObjectsEnd = Objects + ObjSize * ObjCount

; In the high byte of the auto-read word.
StartButton  = $10
SelectButton = $20
; In its low byte.
AButton      = $80

IrqLine = 112

; --- Bank $80, which bank $00 reaches too --------------------------------------------------------
.segment "CODE"
FastVectors

; The IRQ goes wherever the state has pointed it.
IrqVector:
  jml [IrqVec]

Nmi:
  jmp (NmiVec)

Reset:
  EnterNativeModeFast
  ClearWords $00, ObjectsEnd
  sep #$30
  jsr EnterTitle
  lda #<IrqLine
  sta $4209                     ; VTIME
  stz $420A
  lda #$A1                      ; NMI, the IRQ on a line, and the auto-read
  sta $4200
  cli

MainLoop:
  sep #$30
@wait:
  lda NmiFlag
  beq @wait
  stz NmiFlag
  jsr ReadPad
  jsr RunStep
  bra MainLoop

RunStep:
  jmp (StepVec)

; Once the auto-read is done: the first pad, and which of its buttons went down since the last.
ReadPad:
  ReadPadAndPresses Pad, Pressed
  rts

; What every NMI handler does last: counts the frame and lets the main loop go.
CountFrame:
  rep #$20
  inc Frame
  sep #$20
  lda #$01
  sta NmiFlag
  rts

EnterTitle:
  sep #$30
  sei
  lda #<NmiTitle
  sta NmiVec
  lda #>NmiTitle
  sta NmiVec+1
  lda #^IrqTitle
  sta IrqVec+2
  lda #>IrqTitle
  sta IrqVec+1
  lda #<IrqTitle
  sta IrqVec
  cli
  ldx #<TitleStep
  ldy #>TitleStep
  stx StepVec
  sty StepVec+1
  stz State
  inc Switches
  rts

TitleStep:
  inc TitleSteps
  lda Pressed+1
  and #StartButton
  beq @stay
  lda #>(EnterPlay-1)
  pha
  lda #<(EnterPlay-1)
  pha
@stay:
  rts

EnterPlay:
  inc Entered
  sei
  lda #>NmiPlay
  sta NmiVec+1
  lda #<NmiPlay
  ldx #$01
  sta NmiVec
  stx State
  lda #<IrqPlay
  sta IrqVec
  lda #>IrqPlay
  sta IrqVec+1
  lda #^IrqPlay
  sta IrqVec+2
  cli
  lda #<PlayStep
  sta StepVec
  lda #>PlayStep
  sta StepVec+1
  inc Switches
  jsl SpawnObjects
  rts

; Back from the pause, where the objects stood.
ResumePlay:
  inc Resumed
  lda #$01
  sta State
  ldy #>NmiPlay
  ldx #<NmiPlay
  sty NmiVec+1
  stx NmiVec
  sei
  lda #>IrqPlay
  sta IrqVec+1
  lda #^IrqPlay
  sta IrqVec+2
  lda #<IrqPlay
  sta IrqVec
  cli
  ldx #<PlayStep
  ldy #>PlayStep
  sty StepVec+1
  stx StepVec
  inc Switches
  rts

PlayStep:
  inc PlaySteps
  jsl UpdateObjects
  lda Pressed+1
  bit #StartButton
  bne EnterPause
  bit #SelectButton
  beq @stay
  jmp EnterTitle
@stay:
  rts

EnterPause:
  lda #$02
  sta State
  lda #<NmiPause
  sta a:NmiVec
  lda #>NmiPause
  sta a:NmiVec+1
  sei
  lda #^IrqPause
  sta IrqVec+2
  lda #<IrqPause
  sta IrqVec
  lda #>IrqPause
  sta IrqVec+1
  cli
  lda #>PauseStep
  sta StepVec+1
  lda #<PauseStep
  sta StepVec
  inc Switches
  rts

PauseStep:
  inc PauseSteps
  lda Pressed+1
  and #StartButton
  beq @stay
  lda #>(ResumePlay-1)
  pha
  lda #<(ResumePlay-1)
  pha
@stay:
  rts

NmiTitle:
  SaveForHandler
  lda $4210                     ; acknowledges the NMI
  inc TitleNmis
  lda #$0F
  sta $2100
  jsr CountFrame
  RestoreAfterHandler
  rti

NmiPlay:
  SaveForHandler
  lda $4210
  inc PlayNmis
  lda Scroll
  sta $210D                     ; BG1HOFS
  stz $210D
  jsr CountFrame
  RestoreAfterHandler
  rti

NmiPause:
  SaveForHandler
  lda $4210
  inc PauseNmis
  lda #$07                      ; dimmed while paused
  sta $2100
  jsr CountFrame
  RestoreAfterHandler
  rti

; --- Bank $81: the objects -----------------------------------------------------------------------
.segment "OBJECTS"
.a8
.i8

; With 8-bit registers: every object walks, each a little longer than the one before.
SpawnObjects:
  ldx #0
@next:
  lda #<Walk
  sta ObjUpdate,x
  lda #>Walk
  sta ObjUpdate+1,x
  txa
  sta ObjX,x
  lsr
  lsr
  lsr
  clc
  adc #8
  sta ObjTimer,x
  stz ObjY,x
  txa
  clc
  adc #ObjSize
  tax
  cpx #ObjSize * ObjCount
  bne @next
  rtl

; With 8-bit registers: each object's update, which finds its record at X.
UpdateObjects:
  ldx #0
@next:
  lda ObjUpdate,x
  sta UpdateVec
  lda ObjUpdate+1,x
  sta UpdateVec+1
  jsr CallUpdate
  txa
  clc
  adc #ObjSize
  tax
  cpx #ObjSize * ObjCount
  bne @next
  rtl

CallUpdate:
  jmp (UpdateVec)

Walk:
  lda #$01
  tsb KindsRun
  inc ObjX,x
  dec ObjTimer,x
  bne @done
  lda #12
  sta ObjTimer,x
  lda #<Jump
  sta ObjUpdate,x
  lda #>Jump
  sta ObjUpdate+1,x
@done:
  rts

Jump:
  lda #$02
  tsb KindsRun
  dec ObjY,x
  dec ObjTimer,x
  bne @done
  lda #12
  sta ObjTimer,x
  lda #>Fall
  sta ObjUpdate+1,x
  lda #<Fall
  sta ObjUpdate,x
@done:
  rts

Fall:
  lda #$04
  tsb KindsRun
  inc ObjY,x
  dec ObjTimer,x
  bne @done
  txy
  lda #<Rest
  sta ObjUpdate,y
  lda #>Rest
  sta ObjUpdate+1,y
@done:
  rts

; Until A is pressed.
Rest:
  lda #$08
  tsb KindsRun
  lda Pressed
  and #AButton
  beq @done
  lda #20
  sta ObjTimer,x
  lda #<Walk
  sta ObjUpdate,x
  lda #>Walk
  inc Scroll
  sta ObjUpdate+1,x
@done:
  rts

; --- Bank $82: the IRQ's handlers of the title and of play ---------------------------------------
.segment "RASTER"

IrqTitle:
  SaveForHandler
  lda $4211                     ; TIMEUP, which acknowledges the IRQ
  inc TitleIrqs
  RestoreAfterHandler
  rti

IrqPlay:
  SaveForHandler
  lda $4211
  inc PlayIrqs
  lda Scroll
  lsr
  sta $210D                     ; the lower part scrolls at half the speed
  stz $210D
  RestoreAfterHandler
  rti

; --- Bank $83: the pause's -----------------------------------------------------------------------
.segment "FAR"

IrqPause:
  SaveForHandler
  lda $4211
  inc PauseIrqs
  RestoreAfterHandler
  rti

FastHeader "HALVES BY HAND       ", $30, $00, $08, $00, IrqVector
