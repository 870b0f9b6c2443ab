; The SuperFX plots a 256x128 picture over and over at 21 MHz, while the S-CPU polls it.

.include "cartridge.inc"

R15  = $301E
SFR  = $3030
CFGR = $3037
CLSR = $3039
SCMR = $303A

SFR_GO = $20
IN_RAM = $0200                  ; The chip has the ROM while it runs.

  cartridge $20, $15
  ldx #Plot - Drive - 1
@copy:
  lda Drive,x
  sta IN_RAM,x
  dex
  bpl @copy
  put CFGR, $80                 ; No IRQ.
  put CLSR, 1
  put SCMR, $19                 ; ROM and RAM to the chip; 16 colours.
  jmp IN_RAM

Drive:
  ldx #Plot
  stx R15
@busy:
  lda SFR
  and #SFR_GO
  bne @busy
  bra Drive

Plot:
  .byte $02                     ; cache
  .byte $A2, 0                  ; ibt   r2, #0
@row:
  .byte $A1, 0                  ; ibt   r1, #0
  .byte $FC, 0, 1               ; iwt   r12, #256
  .byte $2F, $1D                ; move  r13, r15
  .byte $B1, $52                ; add   r0, r1, r2
  .byte $82                     ; mult  r2
  .byte $03                     ; lsr
  .byte $4E                     ; color
  .byte $3C                     ; loop
  .byte $4C                     ; plot
  .byte $D2                     ; inc   r2
  .byte $F0, 128, 0             ; iwt   r0, #128
  .byte $3F, $62                ; cmp   r2
  .byte $08, <(@row - @last)    ; bne   @row
@last:
  .byte $01                     ; nop
  .byte $00, $01                ; stop
