; The text layer: windows, the status line, and messages that are typed a letter at a time.

TEXT_ROW     = 64               ; Bytes. A position on the layer is an offset into text_cells.
TEXT_BYTES   = 28 * TEXT_ROW
IN_FRONT     = $2000
FRAME_TILES  = IN_FRONT | 1
STATUS_LINE  = 1 * TEXT_ROW
WINDOW_TOP   = 21 * TEXT_ROW
WINDOW_TEXT  = WINDOW_TOP + TEXT_ROW + 2 * 2
PROMPT_CELL  = WINDOW_TEXT + 4 * TEXT_ROW + 28 * 2
LETTER_PAUSE = 1                ; Frames between two letters.

.enum                           ; message_state
  MESSAGE_CLOSED
  MESSAGE_TYPING
  MESSAGE_READ
.endenum

.segment "VARIABLES"
text_changed:    .res 2
message_state:   .res 2
letters_typed:   .res 2         ; Also the place in text_line.
letter_pause:    .res 2
line_start:      .res 2
cursor:          .res 2

; Types this frame's share of the message.
fixed_segment "TYPING", $80BA00
TypeLetters:
  site $80BA02                  ; The text-speed hook comes back here for one more letter.
@letter:
  ldy letters_typed
  lda text_line,y
  and #$00FF
  bne @more
  put message_state, MESSAGE_READ
  rtl
@more:
  inc letters_typed
  cmp #NEW_LINE
  bne @draw
  lda line_start
  add #2 * TEXT_ROW
  sta line_start
  sta cursor
  bra @letter
@draw:
  ldx cursor
  ora #IN_FRONT
  sta f:text_cells,x
  inx
  inx
  stx cursor
  inc text_changed
  site $80BA99
  put letter_pause, LETTER_PAUSE
  site $80BAA3
  rtl

; Shows the place's name, the gold and the experience. The sites hold their columns.
fixed_segment "STATUS", $87B4EE
ShowStatus:
  ldx #STATUS_LINE - TEXT_ROW
  ldy #1
  jsr @frame
  site $87B4F7
  ldx #1
  lda place + Place::name
  jsr @name
  site $87B500
  ldx #13
  lda #LABEL_GOLD
  jsr @label
  site $87B509
  ldx #18
  lda gold
  jsr @number
  site $87B512
  ldx #23
  lda #LABEL_EXP
  jsr @label
  site $87B527
  ldx #27
  lda experience
  jsr @number
  rtl
@frame:
  jsl DrawWindow
  rts
@name:
  phx
  jsl SpellName
  bra @print
@label:
  phx
  jsl SpellLabel
  bra @print
@number:
  phx
  jsl SpellNumber
@print:
  pla
  asl
  adc #STATUS_LINE
  tax
  jsl Print
  rts

.segment "CODE"

ClearText:
  ldx #0
; Clears from position X to the bottom.
ClearTextFrom:
  lda #0
@cell:
  sta f:text_cells,x
  inx
  inx
  cpx #TEXT_BYTES
  bcc @cell
  inc text_changed
  rtl

; Draws an empty window across the screen, from the row at X, with Y rows inside.
DrawWindow:
  sty scratch
  lda #FRAME_TILES
  jsr @row
@inside:
  lda #FRAME_TILES + 3
  jsr @row
  dec scratch
  bne @inside
  lda #FRAME_TILES + 6
  jsr @row
  inc text_changed
  rtl
@row:
  jsr @edge
  ldy #30
@cell:
  sta f:text_cells,x
  inx
  inx
  dey
  bne @cell
  inc
@edge:
  sta f:text_cells,x
  inx
  inx
  inc
  rts

; Prints text_line in the middle of the row at X.
PrintCentred:
  txa
  add #32
  tax
  ldy #0
@measure:
  lda text_line,y
  and #$00FF
  beq @align
  iny
  dex
  bra @measure
@align:
  txa
  and #$FFFE
  tax

; Prints text_line at position X.
Print:
  ldy #0
@letter:
  lda text_line,y
  and #$00FF
  beq @done
  ora #IN_FRONT
  sta f:text_cells,x
  inx
  inx
  iny
  bra @letter
@done:
  inc text_changed
  rtl

DrawMessageWindow:
  ldx #WINDOW_TOP
  ldy #5
  jml DrawWindow

; Opens the message window and starts typing text_line into it.
OpenMessage:
  jsl DrawMessageWindow
  put cursor, WINDOW_TEXT
  sta line_start
  stz letters_typed
  put letter_pause, 1           ; The window was work enough for this frame.
  put message_state, MESSAGE_TYPING
  rtl

; One frame of the open message. A, once it has been typed, sets message_state back to 0.
RunMessage:
  lda message_state
  cmp #MESSAGE_READ
  beq @prompt
  dec letter_pause
  bpl @done
  stz letter_pause
  jml TypeLetters
@prompt:
  lda pad_pressed
  bit #PAD_A
  beq Blink
  stz message_state
  lda #EFFECT_BLIP
  jml QueueSound
@done:
  rtl

Blink:
  ldx #IN_FRONT | ' '
  lda frame_count
  bit #16
  bne ShowPrompt
PromptArrow:
  ldx #IN_FRONT | '{'
ShowPrompt:
  txa
  sta f:text_cells + PROMPT_CELL
  inc text_changed
  rtl
