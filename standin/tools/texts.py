"""Everything the cartridge says, in six versions, and how it is stored.

A text is a string of font tiles that ends with 0. NEW_LINE and NUMBER are commands, and a byte
from FIRST_WORD up stands for a word of the dictionary. In the strings below, % is the number.
"""

import re
import textwrap
from collections import Counter

from font import FIRST_ACCENT_TILE
from tiles import words

NEW_LINE, NUMBER, FIRST_WORD = 10, 11, 0x80
TEXT_ADDRESS = 0x8100  # The battle lines' table: translations move its bank, but not its address.
DICTIONARY_POINTER = 0xCC00  # What the dictionary's table calls its first word.
WINDOW_COLUMNS, WINDOW_LINES = 28, 3

KEYS = {
    "BATTLE": ("APPEARS", "STRIKE", "WON"),
    "LABEL": ("STAND_IN", "START", "GOLD", "EXP", "PAUSED", "PRIMES", "ROUNDS"),
    "NAME": ("WORLD", "TOWN", "INN", "CAVE", "SKYWAY", "PUDDLE", "MOTH", "BOULDER"),
    "MESSAGE": ("WELCOME", "RUMOUR", "CONTROLS", "CAT", "SAVED", "CHEST", "PILOT"),
}

ENGLISH = {
    "BATTLE": ("It bars the way!", "Press A to strike.", "Victory! You win % gold."),
    "LABEL": ("A STAND-IN CARTRIDGE", "Press START", "Gold", "Exp", "Paused", "Primes", "Rounds"),
    "NAME": ("The Wilds", "Petalwick", "The Inn", "Glim Cave", "The Skyway", "Puddle", "Dusk Moth", "Boulder"),
    "MESSAGE": ("Welcome to Petalwick! We only stand in for the game, but do look around.",
                "Follow the road east. Beyond the cave, they say, an airship waits.",
                "START pauses, and SELECT shows the view alone. The inn keeps your progress.",
                "Mrrrow.", "Rest well. Your journey is saved.", "You find % gold!",
                "Step aboard! Steer left and right, and land with A."),
}

FRENCH = {
    "BATTLE": ("Il barre la route !", "A pour frapper.", "Victoire ! % pièces d'or."),
    "LABEL": ("CARTOUCHE DE REMPLACEMENT", "Appuyez sur START", "Or", "Exp", "Pause", "Premiers", "Tours"),
    "NAME": ("La Lande", "Pétaleville", "L'Auberge", "La Grotte", "Le Pont", "Flaque", "Phalène", "Rocher"),
    "MESSAGE": ("Bienvenue à Pétaleville ! Nous remplaçons le jeu, mais visitez donc.",
                "Suivez la route. Après la grotte, dit-on, un aéronef attend.",
                "START met en pause, SELECT montre le paysage. L'auberge sauvegarde.",
                "Miaou.", "Bonne nuit. Votre voyage est sauvegardé.", "Vous trouvez % pièces !",
                "Montez ! Virez à gauche ou à droite. A pour atterrir."),
}

PORTUGUESE = {
    "BATTLE": ("Ele bloqueia o caminho!", "Aperte A para atacar.", "Vitória! % moedas de ouro."),
    "LABEL": ("UM CARTUCHO SUBSTITUTO", "Aperte START", "Ouro", "Exp", "Pausa", "Primos", "Voltas"),
    "NAME": ("O Sertão", "Vila Pétala", "A Pousada", "A Gruta", "A Ponte", "Poça", "Mariposa", "Rochedo"),
    "MESSAGE": ("Bem-vindo à Vila Pétala! Só substituímos o jogo, mas fique à vontade.",
                "Siga a estrada. Depois da gruta, dizem, há um dirigível.",
                "START pausa, SELECT mostra a paisagem. A pousada salva o jogo.",
                "Miau.", "Bom descanso. Sua viagem está salva.", "Você achou % moedas!",
                "Suba a bordo! Vire para os lados e pouse com A."),
}

ITALIAN = {
    "BATTLE": ("Ti sbarra la strada!", "Premi A per colpire.", "Vittoria! % monete d'oro."),
    "LABEL": ("CARTUCCIA SOSTITUTIVA", "Premi START", "Oro", "Esp", "Pausa", "Primi", "Giri"),
    "NAME": ("Le Lande", "Borgopetalo", "La Locanda", "La Grotta", "Il Ponte", "Pozza", "Falena", "Macigno"),
    "MESSAGE": ("Benvenuto a Borgopetalo! Non è il vero gioco, però guardati intorno.",
                "Segui la strada. Oltre la grotta, si dice, c'è un dirigibile.",
                "START mette in pausa, SELECT mostra il paesaggio. La locanda salva.",
                "Miao.", "Buon riposo. Il viaggio è salvato.", "Trovi % monete!",
                "Sali a bordo! Vira ai lati e atterra con A."),
}

ITALIAN_WITH_ENGLISH_NAMES = {
    **ITALIAN,
    "NAME": ENGLISH["NAME"],
    "MESSAGE": tuple(text.replace("Borgopetalo", "Petalwick") for text in ITALIAN["MESSAGE"]),
}

SPANISH = {
    "BATTLE": ("¡Te cierra el paso!", "Pulsa A para atacar.", "¡Victoria! % monedas de oro."),
    "LABEL": ("UN CARTUCHO SUPLENTE", "Pulsa START", "Oro", "Exp", "Pausa", "Primos", "Vueltas"),
    "NAME": ("El Páramo", "Villapétalo", "La Posada", "La Cueva", "El Puente", "Charco", "Polilla", "Peñasco"),
    "MESSAGE": ("¡Bienvenido a Villapétalo! Solo suplimos al juego, pero date una vuelta.",
                "Sigue el camino. Tras la cueva, dicen, espera un dirigible.",
                "START pausa, SELECT muestra el paisaje. La posada guarda la partida.",
                "Miau.", "Que descanses. Tu viaje está guardado.", "¡Encuentras % monedas!",
                "¡Sube a bordo! Gira a los lados y aterriza con A."),
}


class TextBank:
    """One language, stored: `data` belongs at TEXT_ADDRESS, and `tables` gives each table's address."""

    def __init__(self, language):
        everything = " ".join(text for group in language.values() for text in group)
        self.own_letters = "".join(sorted(letter for letter in set(everything) if not letter.isascii()))
        self.dictionary = sorted(word for word, n in Counter(re.findall(r"[A-Za-z]{3,}", everything)).items() if n > 1)
        self.data, self.tables = b"", {}
        for group in KEYS:
            strings = [self._encode(text) for text in language[group]]
            self.tables[group] = TEXT_ADDRESS + len(self.data)
            first = self.tables[group] + 2 * len(strings)
            self.data += words(first + sum(map(len, strings[:n])) for n in range(len(strings))) + b"".join(strings)

    def _encode(self, text):
        lines = textwrap.wrap(text.replace("%", "%%%%"), WINDOW_COLUMNS)  # The number may have four digits.
        if len(lines) > WINDOW_LINES:
            raise ValueError(f"too long for the window: {text}")
        codes = {"\n": NEW_LINE, "%%%%": NUMBER}
        codes.update({letter: FIRST_ACCENT_TILE + n for n, letter in enumerate(self.own_letters)})
        codes.update({word: FIRST_WORD + n for n, word in enumerate(self.dictionary)})
        pieces = re.findall(r"%{4}|[A-Za-z]+|.|\n", "\n".join(lines))
        return b"".join(bytes([codes[piece]]) if piece in codes else piece.encode("ascii") for piece in pieces) + b"\0"

    def dictionary_data(self, first_pointer):
        """Returns a table of 256 pointers, and the counted words that they point to."""
        pointers, data = [], b""
        for word in self.dictionary:
            pointers.append(first_pointer + len(data))
            data += bytes([len(word)]) + word.encode("ascii")
        return words(pointers + [first_pointer] * (256 - len(pointers))), data
