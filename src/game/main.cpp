/*
 * Runs the desktop host on this game's record and returns its result.
 */
#include "game/game.h"

int main(int argc, char** argv) { return korvane_desktop_main(&kGameHost, argc, argv); }
