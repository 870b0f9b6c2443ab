// Developer aids, each switched on by its own switch and invisible otherwise:
//
//   ZOR_TP=MAP,X,Y[,FACING]   the next door leads there (the map in hexadecimal)
//   ZOR_FORMATION=ID          every battle has this formation
//   ZOR_BATTLE_BG=ID          and this background
//   ZOR_MSG_PROBE=1           logs each pass through the message routine
#pragma once

void ZorTeleportOnMachineReady();
