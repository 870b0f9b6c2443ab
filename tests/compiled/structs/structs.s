; A cartridge laid out as a C compiler and its library lay out a game whose const data holds arrays
; of structs with function pointers among their fields, at an offset inside each record, in records
; whose sizes are no power of two:
;
;   struct enemy_kind { char name[6]; int hp; void (far *ai)(void); char flags; };      13 bytes
;   struct menu_item { const char *text; void (*action)(void); char x, y; };             6 bytes
;   struct weapon { char damage, rate; void (far *fire)(void); void (far *update)(void);
;                   int cost; };                                                         12 bytes
;
; Far pointers take four bytes: the address, the bank and a pad byte. The compiler scales an index
; to its record as it can: by the CPU's multiplier, by shifts and adds (i * 6 as (i << 1) + (i << 2),
; i * 12 and i * 13 alike), or by a call to the library's multiply. It reads a field by its offset
; from the array's address and X, by a long address and X, or through a far pointer to the array on
; the direct page by [ptr],Y with Y the record's offset plus the field's, copies a function pointer
; to a slot and calls it: through a stub by JML [slot], by JSR (slot,X) for a near one, or by
; pushing it for an RTL.
;
; The library and main lie in bank $00, with the weapons' table after them; the menu, its actions,
; two enemies' AI and a weapon's handlers in bank $01; the other handlers in bank $02, several of
; them right after a string or a table; the enemy kinds and the menu in bank $03. The library's NMI
; handler calls the vertical-blank function through a far pointer in work RAM, which reads the pad
; once the auto-read is done; the pad's presses move the menu's cursor, pick its items and fire.
.p816
.smart
.include "native.inc"

; Work RAM, from $0000: the direct page first.
Frame     = $00                 ; word: frames counted by the vertical-blank function
FrameDone = $02                 ; word: set by it, cleared by the main loop
Pad       = $04                 ; word: the first pad, as auto-read
Held      = $06                 ; word: the pad as the main loop last saw it
Pressed   = $08                 ; word: the buttons that went down since then
NmiHook   = $0A                 ; long: the vertical-blank function
Slot      = $0E                 ; long: what CallSlot jumps through
NearSlot  = $12                 ; word: what a near call goes to
Ptr       = $14                 ; long: the array that the code reads through
Self      = $18                 ; word: the enemy whose AI runs, an offset into Enemies
Spawned   = $1A                 ; word: the enemies spawned so far
Checksum  = $1C                 ; word: what the handlers mixed
Loops     = $1E                 ; word: frames that the main loop handled
Cursor    = $20                 ; word: the menu item under the cursor
CursorX   = $22                 ; word: where the cursor is drawn
CursorY   = $24                 ; word
Weapon    = $26                 ; word: the weapon in hand
Temp      = $28                 ; 2 words: the compiler's temporaries
MulA      = $2C                 ; word: the library multiply's operands
MulB      = $2E                 ; word
AiCalls   = $30                 ; 4 words: AI runs, by kind
Actions   = $38                 ; 5 words: calls of each menu item's action
Fires     = $42                 ; 3 words: shots, by weapon
Ticks     = $48                 ; 3 words: updates, by weapon
SaveSum   = $4E                 ; word: the sum of the words saved
Enemies   = $0200               ; EnemyCount structs of EnemySize bytes

; struct enemy { int kind; int hp; int x; };
EnemyKind  = 0
EnemyHp    = 2
EnemyX     = 4
EnemySize  = 6
EnemyCount = 6

; struct enemy_kind, of which kinds whose flags say awake think every frame, the others every other.
KindHp    = 6
KindAi    = 8
KindFlags = 12
KindSize  = 13
Awake     = $01

; struct menu_item
ItemText   = 0
ItemAction = 2
ItemX      = 4
ItemY      = 5
ItemSize   = 6
ItemCount  = 5

; struct weapon
WeaponDamage = 0
WeaponFire   = 2
WeaponUpdate = 6
WeaponCost   = 10
WeaponSize   = 12
WeaponCount  = 3

; The pad's buttons, as auto-read.
ButtonB    = $8000
ButtonUp   = $0800
ButtonDown = $0400
ButtonA    = $0080

WRMPYA = $4202
WRMPYB = $4203
RDMPYL = $4216

Header "STRUCTS OF POINTERS  "

.segment "CODE"
Reset:
  EnterNativeModeAndSetDisplay $0F
  ClearWords $00, Enemies + EnemyCount * EnemySize
  jsl Main
@halt:
  bra @halt

; The library.

; The far call through the slot: the function returns by RTL to the caller of the stub.
CallSlot:
  jml [Slot]

; The same by pushing the function's bank and its address less one and returning to it, whose RTL
; comes back to the caller of this one.
CallPushed:
  sep #$20
  lda Slot + 2
  pha
  rep #$20
  lda Slot
  dec
  pha
  rtl

; int __mul16(int a, int b): a in A and b in X, the product in A.
Mul16:
  sta MulA
  stx MulB
  lda #$0000
@bit:
  lsr MulB
  bcc @next
  clc
  adc MulA
@next:
  asl MulA
  ldx MulB
  bne @bit
  rtl

; nmi_set(fn): the NMI handler calls it through NmiHook.
  NmiSetAndHandler NmiHook

Ignore:
  rti

; The game.

Main:
  CallNmiSet Vblank
  jsr SpawnEnemies
  EnableNmi
MainLoop:
  AwaitFrame FrameDone
  inc Loops
  ; pressed = pad & ~held; held = pad;
  PressesSince Pad, Held, Pressed
  jsl RunMenu
  jsr RunWeapon
  jsr RunEnemies
  ShowAsBackdrop Checksum
  bra MainLoop

; With the offset of an enemy in A: the next one's in X, and on to `each` while there is one.
.macro NextEnemy each
  clc
  adc #EnemySize
  tax
  cpx #EnemyCount * EnemySize
  bcc each
.endmacro

; for (i = 0; i < ENEMIES; i++) { e->kind = spawn_kinds[i]; e->hp = enemy_kinds[e->kind].hp;
; e->x = 32 * i + 16; }, the kind's record by shifts and adds: kind * 13 = 8k + 4k + k.
SpawnEnemies:
  stz Spawned
  ldx #$0000
@each:
  stx Self
  ldy Spawned
  lda SpawnKinds,y
  and #$00FF
  sta Enemies + EnemyKind,x
  sta Temp
  asl
  asl
  sta Temp + 2
  asl
  clc
  adc Temp + 2
  clc
  adc Temp
  tax
  lda f:EnemyKinds + KindHp,x
  ldx Self
  sta Enemies + EnemyHp,x
  lda Spawned
  asl
  asl
  asl
  asl
  asl
  clc
  adc #16
  sta Enemies + EnemyX,x
  inc Spawned
  lda Self
  NextEnemy @each
  rts

; X = e->kind * sizeof(struct enemy_kind), by the multiplier, with the enemy's offset in X. The
; product is ready eight cycles after the second factor is written.
.macro KindRecord
  sep #$20
  lda Enemies + EnemyKind,x
  sta WRMPYA
  lda #KindSize
  sta WRMPYB
  rep #$20
  nop
  nop
  lda RDMPYL
  tax
.endmacro

; for each enemy: if ((kind->flags & AWAKE) || (loops & 1)) kind->ai();
RunEnemies:
  ldx #$0000
@each:
  stx Self
  KindRecord
  lda f:EnemyKinds + KindFlags,x
  and #Awake
  bne @think
  lda Loops
  lsr
  bcc @next
@think:
  ldx Self
  KindRecord
  lda f:EnemyKinds + KindAi,x
  sta Slot
  lda f:EnemyKinds + KindAi + 2,x
  sta Slot + 2
  jsl CallSlot
@next:
  lda Self
  NextEnemy @each
  rts

; weapons[weapon].update(); if (pressed & B) weapons[weapon].fire();
RunWeapon:
  ; weapon * 12 = (weapon << 2) + (weapon << 3)
  lda Weapon
  asl
  asl
  sta Temp
  asl
  clc
  adc Temp
  tax
  lda Weapons + WeaponUpdate,x
  sta Slot
  lda Weapons + WeaponUpdate + 2,x
  sta Slot + 2
  jsl CallSlot
  lda Pressed
  and #ButtonB
  beq @done
  ; struct weapon far *w = weapons; w[weapon].fire(), the offset by the library's multiply.
  lda #.loword(Weapons)
  sta Ptr
  lda #^Weapons
  sta Ptr + 2
  lda Weapon
  ldx #WeaponSize
  jsl Mul16
  clc
  adc #WeaponFire
  tay
  CopyFarPointer Ptr, Slot
  jsl CallPushed
@done:
  rts

; Adds A into the checksum and rotates it a bit to the left, through the carry.
.macro Mix
  clc
  adc Checksum
  rol
  sta Checksum
.endmacro

; A shot, counted at `counter`, which takes `damage` off the first enemy's hit points.
.macro Shoot counter, damage
  inc counter
  lda Enemies + EnemyHp
  sec
  sbc #damage
  sta Enemies + EnemyHp
  Mix
.endmacro

.segment "TABLES"
SpawnKinds:
  .byte 0, 1, 2, 3, 1, 0
Weapons:
  .byte 3, 8
  .dword SwordFire, SwordTick
  .word 100
  .byte 2, 4
  .dword BowFire, BowTick
  .word 250
  .byte 5, 16
  .dword WandFire, WandTick
  .word 900

; The menu and its actions, which it calls by near pointers, and two kinds' AI.
.segment "MENU"
; Y = cursor * sizeof(struct menu_item) + the field's offset, by shifts and adds:
; cursor * 6 = (cursor << 1) + (cursor << 2).
.macro ItemField field
  lda Cursor
  asl
  sta Temp
  asl
  clc
  adc Temp
  clc
  adc #field
  tay
.endmacro

; if (pressed & DOWN) cursor = (cursor + 1) % ITEMS; if (pressed & UP) cursor = (cursor + 4) % ITEMS;
; struct menu_item far *m = menu; cursor_x = m[cursor].x; cursor_y = m[cursor].y;
; if (pressed & A) m[cursor].action();
RunMenu:
  lda Pressed
  and #ButtonDown
  beq @up
  lda Cursor
  inc
  cmp #ItemCount
  bcc @down
  lda #$0000
@down:
  sta Cursor
@up:
  lda Pressed
  and #ButtonUp
  beq @place
  lda Cursor
  clc
  adc #ItemCount - 1
  cmp #ItemCount
  bcc @raised
  sbc #ItemCount
@raised:
  sta Cursor
@place:
  lda #.loword(MenuItems)
  sta Ptr
  lda #^MenuItems
  sta Ptr + 2
  ItemField ItemX
  lda [Ptr],y
  and #$00FF
  sta CursorX
  iny
  lda [Ptr],y
  and #$00FF
  sta CursorY
  lda Pressed
  and #ButtonA
  beq @done
  ItemField ItemAction
  lda [Ptr],y
  sta NearSlot
  ldx #$0000
  jsr (NearSlot,x)
@done:
  rtl

ActItems:
  inc Actions
  lda Cursor
  Mix
  rts

ItemsTitle:
  .byte "BAG", 0

ActMagic:
  inc Actions + 2
  lda f:ItemsTitle
  Mix
  rts

; The weapon in hand moves on to the next one.
ActEquip:
  inc Actions + 4
  lda Weapon
  inc
  cmp #WeaponCount
  bcc @equipped
  lda #$0000
@equipped:
  sta Weapon
  Mix
  rts

StatusRows:
  .byte 2, 4, 6, 8

ActStatus:
  inc Actions + 6
  lda f:StatusRows + 2
  Mix
  rts

; The game's state goes to the save with the sum of its words, which a load checks.
ActSave:
  inc Actions + 8
  lda #$0000
  ldx #$0000
@sum:
  clc
  adc $0000,x
  inx
  inx
  cpx #Enemies + EnemyCount * EnemySize
  bcc @sum
  sta SaveSum
  Mix
  rts

; The enemies' AI, each on the enemy at Self.
SlimeAi:
  inc AiCalls
  ldx Self
  lda Enemies + EnemyX,x
  clc
  adc #1
  sta Enemies + EnemyX,x
  Mix
  rtl

GhostCry:
  .byte "OOOH", 0

GhostAi:
  inc AiCalls + 6
  ldx Self
  lda Enemies + EnemyX,x
  clc
  adc #5
  sta Enemies + EnemyX,x
  Mix
  rtl

; Each shot takes the weapon's damage off the first enemy.
BowFire:
  Shoot Fires + 2, 2
  rtl

SwordTick:
  inc Ticks
  lda Frame
  Mix
  rtl

.segment "COMBAT"
BatName:
  .byte "BAT", 0

BatAi:
  inc AiCalls + 2
  ldx Self
  lda Enemies + EnemyX,x
  sec
  sbc #2
  sta Enemies + EnemyX,x
  Mix
  rtl

KnightAi:
  inc AiCalls + 4
  ldx Self
  lda Enemies + EnemyX,x
  clc
  adc #3
  sta Enemies + EnemyX,x
  Mix
  rtl

SwordFire:
  Shoot Fires, 3
  rtl

WandSparks:
  .word $7FFF, $03FF, $001F

WandFire:
  Shoot Fires + 4, 5
  lda f:WandSparks + 2
  Mix
  rtl

BowTick:
  inc Ticks + 2
  lda Frame
  xba
  Mix
  rtl

WandTick:
  inc Ticks + 4
  lda Loops
  Mix
  rtl

VblankTable:
  .byte 1, 1, 2, 3, 5

; The vertical-blank function: counts the frame, reads the pad once the auto-read is done and tells
; the main loop.
Vblank:
  SignalFrame Frame, Pad, FrameDone
  rtl

; The const data: the enemy kinds, the menu and their strings.
.segment "RODATA"
Greeting:
  .byte "A GAME IN C", 0
EnemyKinds:
  .byte "SLIME", 0
  .word 10
  .dword SlimeAi
  .byte Awake
  .byte "BAT", 0, 0, 0
  .word 6
  .dword BatAi
  .byte Awake
  .byte "KNIGHT"
  .word 30
  .dword KnightAi
  .byte 0
  .byte "GHOST", 0
  .word 12
  .dword GhostAi
  .byte Awake
MenuPalette:
  .word $0000, $7FFF, $4210, $001F
MenuItems:
  .addr TextItems, ActItems
  .byte 8, 4
  .addr TextMagic, ActMagic
  .byte 8, 6
  .addr TextEquip, ActEquip
  .byte 8, 8
  .addr TextStatus, ActStatus
  .byte 20, 4
  .addr TextSave, ActSave
  .byte 20, 6
TextItems:
  .byte "ITEMS", 0
TextMagic:
  .byte "MAGIC", 0
TextEquip:
  .byte "EQUIP", 0
TextStatus:
  .byte "STATUS", 0
TextSave:
  .byte "SAVE", 0
