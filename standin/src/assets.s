; What tools/build_assets.py makes. The font and the dictionary stand where the program puts those
; of the Italian patches.

.segment "DICTIONARY_WORDS"
DictionaryWords:
  .incbin "dictionary_words.bin"

.segment "DICTIONARY_POINTERS"
DictionaryPointers:
  .incbin "dictionary_pointers.bin"

.segment "TEXTS"
Texts:
  .incbin "texts.bin"

.segment "FONT"
Font:
  .incbin "font.bin"
FONT_BYTES = * - Font

.segment "BULK"
  .incbin "bulk.bin"

.include "places.inc"
