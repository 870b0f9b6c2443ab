// Small changes to how the game plays: faster text, running, and the assists (how often battles
// come, and what they pay). Their hooks stay armed; at the original settings they change nothing.
#pragma once

void ZorTextOnMachineReady();
void ZorRunOnMachineReady();
void ZorAssistOnMachineReady();
