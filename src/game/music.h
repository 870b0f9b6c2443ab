// Music packs: recorded tracks, streamed through the MSU-1, in place of the game's songs.
//
// When the game starts a song that the pack has, it is made to start its silent song instead. Its
// commands to stop, pause, resume and fade are then mirrored onto the track.
#pragma once

void ZorMusicOnMachineReady();
