// The host's own rows of the settings menu. The game's rows go between the two calls.
#pragma once

void RegisterHostSettings();      // Display and audio.
void RegisterHostTailSettings();  // Achievements and system.

// What the player chose to do as the menu closed. Taking it clears it.
enum class SettingsAction { kNone, kReset, kQuit };
SettingsAction TakeSettingsAction();
