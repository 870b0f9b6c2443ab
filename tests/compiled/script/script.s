; A cartridge on a LoROM board with 512 KiB of fast ROM whose events run as scripts, as a large
; role-playing game's do: its event and actor scripts are bytecode in banks of their own, and two
; engines written in assembly walk them through a long pointer in the direct page.
;
; The event engine reads an opcode, doubles it and goes through its table by JMP (table,X) with a
; 16-bit index; each handler reads the bytes after its opcode, moves the pointer on and goes back
; by JMP NextOp. The actor engine, in a bank of its own, calls its handlers by JSR (table,X) with an
; 8-bit index, and they return by RTS. A few handlers lie in a third bank and are reached by a near
; trampoline that does JML; several opcodes share a handler that they enter at different points.
;
; The event scripts set, add and compare variables, jump and call other scripts, whose returns
; they keep on a stack of their own, call native routines by JML [vector] or by RTL to a pushed
; address, print text into a queue that the NMI handler sends to video RAM, wait for frames or a
; button, and spawn an actor thread. A thread that waits, or has run its few opcodes for the
; frame, leaves its engine and is resumed there next frame, at the address it left in its state.
; The main loop swaps each thread's state into the direct page, runs it, and swaps it out again.
;
; The backdrop's colour is the event script's sum.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000.
Frame      = $00                ; word: frames counted by the NMI handler
FrameDone  = $02                ; word: set by the NMI handler, cleared by the main loop
Pad        = $04                ; word: the first pad, as auto-read
Vector     = $06                ; long: the native routine that a script calls
Length     = $0A                ; word: the length of the op in hand
QueueLength = $0C               ; word: bytes in the text queue
TextSum    = $0E                ; word: every byte printed, added up
Printed    = $10                ; word: bytes printed
TextCursor = $12                ; word: where in video RAM the next text goes
Yield      = $14                ; word: set by an actor handler that leaves the engine
SlotInUse  = $16                ; word: the slot of the thread in the direct page

; The thread in force, swapped in from its slot.
Context    = $20
Pointer    = $20                ; long: the next script byte; the byte after it is 0
Resume     = $24                ; word: where its engine goes on next frame
Wait       = $26                ; word: frames still to wait
Budget     = $28                ; word: opcodes left this frame
StackTop   = $2A                ; word: the top of its script stack
Flag       = $2C                ; word: what the last compare left
Status     = $2E                ; word: 0 when ended, else its engine: 1 for events, 2 for actors
Ran        = $30                ; word: the frames it ran
ContextEnd = $32

Vars       = $0200              ; 32 words: the scripts' variables
Slots      = $0400              ; 32 bytes each: the threads' saved states
EventSlot  = Slots
ActorSlot  = Slots + $20
EventStack = $0500              ; the script stacks: four bytes each call
ActorStack = $0540
TextQueue  = $0600
QueueSize  = $40
RamEnd     = $0700

EventOpsPerFrame = 5
ActorOpsPerFrame = 5

; The event engine's opcodes.
OpEndN      = 0
OpSetN      = 1
OpClearN    = 2
OpAddN      = 3
OpAddVarN   = 4
OpIncN      = 5
OpCmpN      = 6
OpJnzN      = 7
OpJzN       = 8
OpJrN       = 9
OpJumpN     = 10
OpCallN     = 11
OpReturnN   = 12
OpNativeN   = 13
OpNativePushN = 14
OpPrintN    = 15
OpWaitN     = 16
OpWaitButtonN = 17
OpSpawnN    = 18

; The actor engine's, whose scripts name a variable by its offset and go only back.
ActEndN     = 0
ActAddN     = 1
ActWaitN    = 2
ActLoopN    = 3
ActJrN      = 4
ActShakeN   = 5

; How the scripts are written.
.macro EndScript
  .byte OpEndN
.endmacro
.macro SetVar var, value
  .byte OpSetN, var
  .word value
.endmacro
.macro ClearVar var
  .byte OpClearN, var
.endmacro
.macro AddVar var, value
  .byte OpAddN, var
  .word value
.endmacro
.macro AddVarVar var, other
  .byte OpAddVarN, var, other
.endmacro
.macro IncVar var
  .byte OpIncN, var
.endmacro
.macro CmpVar var, value
  .byte OpCmpN, var
  .word value
.endmacro
.macro Relative op, target
.local here
here:
  .byte op, <(target - here)
.endmacro
.macro IfNotEqual target
  Relative OpJnzN, target
.endmacro
.macro IfEqual target
  Relative OpJzN, target
.endmacro
.macro Goto target
  Relative OpJrN, target
.endmacro
.macro JumpFar target
  .byte OpJumpN
  .faraddr target
.endmacro
.macro CallScript target
  .byte OpCallN
  .faraddr target
.endmacro
.macro ReturnScript
  .byte OpReturnN
.endmacro
.macro CallNative routine
  .byte OpNativeN
  .faraddr routine
.endmacro
.macro CallNativeByReturn routine
  .byte OpNativePushN
  .faraddr routine
.endmacro
.macro Print text
.local start, stop
  .byte OpPrintN, stop - start
start:
  .byte text
stop:
.endmacro
.macro WaitFrames frames
  .byte OpWaitN, frames
.endmacro
.macro WaitButton mask
  .byte OpWaitButtonN
  .word mask
.endmacro
.macro Spawn target
  .byte OpSpawnN
  .faraddr target
.endmacro

.macro ActorEnd
  .byte ActEndN
.endmacro
.macro ActorAdd var, value
  .byte ActAddN, var * 2, value
.endmacro
.macro ActorWait frames
  .byte ActWaitN, frames
.endmacro
.macro ActorLoop var, target
.local here
here:
  .byte ActLoopN, var * 2, here - target
.endmacro
.macro ActorShake var
  .byte ActShakeN, var * 2
.endmacro

ButtonA    = $0080              ; in the auto-read word

; --- Bank $80, which bank $00 reaches too: the start, the main loop, the event engine ----------
.segment "CODE"
FastVectors

Reset:
  EnterNativeModeFast
  ClearWords $00, RamEnd
  lda #.loword(EventScript)
  sta EventSlot + Pointer - Context
  lda #.bankbyte(EventScript)
  sta EventSlot + Pointer + 2 - Context
  lda #.loword(NextOp)
  sta EventSlot + Resume - Context
  lda #EventStack
  sta EventSlot + StackTop - Context
  lda #$0001
  sta EventSlot + Status - Context
  EnableNmi

MainLoop:
  lda FrameDone
  beq MainLoop
  stz FrameDone
  ldx #EventSlot
  jsr RunThread
  ldx #ActorSlot
  jsr RunThread
  ShowAsBackdrop Vars + 2
  jmp MainLoop

; With 16-bit registers: runs the thread whose slot is at X, if it has not ended, in the direct
; page.
RunThread:
  lda a:Status - Context,x
  beq @ended
  stx SlotInUse
  ldy #Context
  lda #ContextEnd - Context - 1
  mvn #$00, #$00
  inc Ran
  lda Status
  dec a
  asl
  tax
  jsr (.loword(Engines),x)
  ldx #Context
  ldy SlotInUse
  lda #ContextEnd - Context - 1
  mvn #$00, #$00
@ended:
  rts

Engines:
  .word .loword(RunEvents), .loword(RunActors)

RunActors:
  jsl RunActorEngine
  rts

; With 16-bit registers: the event engine, for a few opcodes or until the thread waits. It goes
; on where the thread left it.
RunEvents:
  lda #EventOpsPerFrame
  sta Budget
  jmp (Resume)

; A handler moves the pointer past its op, A bytes, and goes on.
Skip:
  clc
  adc Pointer
  sta Pointer
  ; Falls through.

NextOp:
  dec Budget
  bne @op
  lda #.loword(NextOp)
  sta Resume
  rts
@op:
  lda [Pointer]
  and #$00FF
  asl
  tax
  jmp (.loword(EventOps),x)

EventOps:
  .word .loword(OpEnd), .loword(OpSet), .loword(OpClear), .loword(OpAdd), .loword(OpAddVar), .loword(OpInc), .loword(OpCmp), .loword(OpJnz), .loword(OpJz), .loword(OpJr), .loword(OpJump)
  .word .loword(OpCall), .loword(OpReturn), .loword(OpNative), .loword(OpNativePush), .loword(OpPrint), .loword(OpWait), .loword(OpWaitButton), .loword(OpSpawn)

; The thread has ended: its engine runs it no more.
OpEnd:
  stz Status
  rts

; SET var, word / CLEAR var.
OpSet:
  ldy #2
  lda [Pointer],y
  ldx #4
  bra Store
OpClear:
  lda #$0000
  ldx #2
Store:
  stx Length
  pha
  jsr VarIndex
  pla
  sta Vars,x
  lda Length
  jmp Skip

; ADD var, word / ADD var, var / INC var.
OpAdd:
  ldy #2
  lda [Pointer],y
  ldx #4
  bra AddTo
OpAddVar:
  ldy #2
  lda [Pointer],y
  and #$00FF
  asl
  tax
  lda Vars,x
  ldx #3
  bra AddTo
OpInc:
  lda #$0001
  ldx #2
AddTo:
  stx Length
  pha
  jsr VarIndex
  pla
  clc
  adc Vars,x
  sta Vars,x
  lda Length
  jmp Skip

; The variable that the byte after the opcode names, as an offset in X.
VarIndex:
  ldy #1
  lda [Pointer],y
  and #$00FF
  asl
  tax
  rts

; CMP var, word: the flag is their difference.
OpCmp:
  jsr VarIndex
  ldy #2
  lda Vars,x
  sec
  sbc [Pointer],y
  sta Flag
  lda #4
  jmp Skip

; JNZ / JZ / JR by a signed byte from the opcode.
OpJnz:
  lda Flag
  bne OpJr
  bra NotTaken
OpJz:
  lda Flag
  bne NotTaken
OpJr:
  ldy #1
  lda [Pointer],y
  and #$00FF
  cmp #$0080
  bcc @forward
  ora #$FF00
@forward:
  clc
  adc Pointer
  sta Pointer
  jmp NextOp
NotTaken:
  lda #2
  jmp Skip

; CALL long: the address after the op goes onto the script stack, and the call goes on as a jump.
OpCall:
  ldx StackTop
  lda Pointer
  clc
  adc #4
  sta a:0,x
  lda Pointer + 2
  sta a:2,x
  inx
  inx
  inx
  inx
  stx StackTop
; JUMP long.
OpJump:
  ldy #2
  lda [Pointer],y
  tax
  ldy #1
  lda [Pointer],y
  sta Pointer
  stx Pointer + 1
  jmp NextOp

OpReturn:
  ldx StackTop
  dex
  dex
  dex
  dex
  stx StackTop
  lda a:0,x
  sta Pointer
  lda a:2,x
  sta Pointer + 2
  jmp NextOp

; NATIVE long: the routine is called through the vector, and returns by RTL.
OpNative:
  ldy #1
  lda [Pointer],y
  sta Vector
  ldy #2
  lda [Pointer],y
  sta Vector + 1
  phk
  pea .loword(NativeDone - 1)
  jml [Vector]

; The same, entered by RTL to its address pushed above the return.
OpNativePush:
  phk
  pea .loword(NativeDone - 1)
  ldy #3
  lda [Pointer],y
  sep #$20
  pha
  rep #$20
  ldy #1
  lda [Pointer],y
  dec a
  pha
  rtl

NativeDone:
  lda #4
  jmp Skip

OpPrint:
  jml PrintText

; WAIT frames: the thread leaves the engine, and comes back to WaitResume each frame.
OpWait:
  ldy #1
  lda [Pointer],y
  and #$00FF
  sta Wait
  lda Pointer
  clc
  adc #2
  sta Pointer
  lda #.loword(WaitResume)
  sta Resume
  rts

WaitResume:
  dec Wait
  beq @go
  rts
@go:
  jmp NextOp

; WAIT BUTTON mask: until one of the buttons is down, the thread comes back here each frame.
OpWaitButton:
  ldy #1
  lda [Pointer],y
  and Pad
  bne @pressed
  lda #.loword(OpWaitButton)
  sta Resume
  rts
@pressed:
  lda #3
  jmp Skip

; SPAWN long: an actor thread starts there, in the slot beside the event thread's.
OpSpawn:
  ldy #1
  lda [Pointer],y
  sta ActorSlot + Pointer - Context
  ldy #3
  lda [Pointer],y
  and #$00FF
  sta ActorSlot + Pointer + 2 - Context
  lda #.loword(NextActorOp)
  sta ActorSlot + Resume - Context
  lda #ActorStack
  sta ActorSlot + StackTop - Context
  stz ActorSlot + Wait - Context
  stz ActorSlot + Flag - Context
  stz ActorSlot + Ran - Context
  lda #$0002
  sta ActorSlot + Status - Context
  lda #4
  jmp Skip

; Sends the text queue to video RAM, a character a word, and counts the frame.
Nmi:
  EnterHandler
  ldx QueueLength
  beq @sent
  stx $4305                     ; DAS0L
  stz $2115                     ; VMAIN: on after the low byte
  ldx TextCursor
  stx $2116                     ; VMADDL
  stz $4300                     ; DMAP0: one register, from the A bus
  lda #$18
  sta $4301                     ; BBAD0: VMDATAL
  ldx #TextQueue
  stx $4302                     ; A1T0L
  stz $4304                     ; A1B0
  lda #$01
  sta $420B                     ; MDMAEN
  rep #$20
  lda TextCursor
  clc
  adc QueueLength
  and #$03FF
  sta TextCursor
  stz QueueLength
@sent:
  rep #$20
  inc Frame
  sep #$20
  ReadPadAfterAutoRead Pad
  lda #$0001
  sta FrameDone
  LeaveHandler

; --- Bank $81: the actor engine ----------------------------------------------------------------
.segment "ACTORS"
; With 16-bit registers: the actor engine, which calls its handlers with an 8-bit index.
RunActorEngine:
  lda #ActorOpsPerFrame
  sta Budget
  jmp (Resume)

NextActorOp:
  sep #$10
@op:
  lda [Pointer]
  and #$00FF
  asl
  tax
  jsr (.loword(ActorOps),x)
  lda Yield
  bne @yield
  dec Budget
  bne @op
  lda #.loword(NextActorOp)
  sta Resume
  bra @leave
@yield:
  stz Yield
@leave:
  rep #$10
  rtl

ActorOps:
  .word .loword(ActEnd), .loword(ActAdd), .loword(ActWait), .loword(ActLoop), .loword(ActJr), .loword(ActShake)

.i8
ActEnd:
  stz Status
  inc Yield
  rts

; ADD var, byte.
ActAdd:
  ldy #2
  lda [Pointer],y
  and #$00FF
  pha
  jsr ActorVar
  pla
  clc
  adc Vars,x
  sta Vars,x
  lda #3
; The handler's op is A bytes long.
ActSkip:
  clc
  adc Pointer
  sta Pointer
  rts

; The variable that the byte after the opcode names, which is its offset: the 8-bit index takes
; only that byte.
ActorVar:
  ldy #1
  lda [Pointer],y
  tax
  rts

ActWait:
  ldy #1
  lda [Pointer],y
  and #$00FF
  sta Wait
  lda #.loword(ActorWaitResume)
  sta Resume
  inc Yield
  lda #2
  bra ActSkip

; LOOP var, back / JR back: an actor's script only goes back, by the byte after the op, from the
; op; the loop's variable counts down, and the script goes back until it is 0.
ActLoop:
  jsr ActorVar
  dec Vars,x
  beq @done
  ldy #2
  bra ActJump
@done:
  lda #3
  bra ActSkip
ActJr:
  ldy #1
ActJump:
  lda [Pointer],y
  and #$00FF
  eor #$FFFF
  inc a
  bra ActSkip

ActShake:
  jml Shake

.i16
ActorWaitResume:
  dec Wait
  beq @go
  rtl
@go:
  jmp NextActorOp

; --- Bank $82: handlers that did not fit, and the routines that scripts call -------------------
.segment "FAR"
; PRINT length, bytes: into the queue, as much as fits in it.
PrintText:
  ldy #1
  lda [Pointer],y
  and #$00FF
  inc a
  inc a
  sta Length
  ldx QueueLength
  iny
  sep #$20
@byte:
  cpy Length
  bcs @done
  cpx #QueueSize
  bcs @done
  lda [Pointer],y
  sta TextQueue,x
  rep #$20
  and #$00FF
  clc
  adc TextSum
  sta TextSum
  inc Printed
  sep #$20
  inx
  iny
  bra @byte
@done:
  rep #$20
  stx QueueLength
  lda Length
  jml Skip

; SHAKE var: the variable doubles and gains one.
.i8
Shake:
  ldy #1
  lda [Pointer],y
  tax
  lda Vars,x
  asl
  ora #$0001
  sta Vars,x
  lda #2
  jml ActSkip

.i16
; v2 = v1 * 4 + v0.
Mix:
  lda Vars + 2
  asl
  asl
  clc
  adc Vars
  sta Vars + 4
  rtl

; v8 = v2 ^ $5A5A.
Bonus:
  lda Vars + 4
  eor #$5A5A
  sta Vars + 16
  rtl

; --- Bank $83: the event scripts ---------------------------------------------------------------
.segment "EVENTS"
EventScript:
  ClearVar 0
  ClearVar 1
  SetVar 5, 12
  Spawn ActorScript
  Print "WELCOME"
SumUp:
  AddVarVar 1, 0
  IncVar 0
  CmpVar 0, 10
  IfNotEqual SumUp
  CallScript Visit
  CallNative Mix
  WaitFrames 8
  Print "PRESS A"
  WaitButton ButtonA
  CallNativeByReturn Bonus
  ClearVar 9
CountUp:
  AddVar 3, 7
  WaitFrames 2
  IncVar 9
  CmpVar 9, 6
  IfEqual Counted
  Goto CountUp
Counted:
  JumpFar Epilogue

; --- Bank $84: the scripts that the events call and spawn --------------------------------------
.segment "SCENES"
Visit:
  AddVar 1, 100
  CallScript Greet
  ReturnScript

Greet:
  IncVar 10
  Print "OK"
  ReturnScript

Epilogue:
  Print "THE END"
  SetVar 11, $BEEF
  EndScript

ActorScript:
ActorStep:
  ActorAdd 4, 3
  ActorShake 6
  ActorWait 1
  ActorLoop 5, ActorStep
  ActorEnd

FastHeader "EVENT SCRIPTS        ", $30, $00, $09, $00
