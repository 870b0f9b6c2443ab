// The main window: its size, full screen, the mouse cursor, and the display it is on.
#pragma once

// Settles the window's mode and scale from the configuration and the switches.
void ConfigureWindow();

// Creates the window and starts the configured presenter on it, falling back from OpenGL to the
// SDL presenter. False, after saying why, when nothing can be shown.
[[nodiscard]] bool OpenWindow();
void CloseWindow();

bool WindowIsFullscreen();
// Switches the window and refreshes the cursor. The configuration is the caller's to update.
void SetWindowFullscreen(bool fullscreen);
void ToggleWindowBorder();

// One scale step up (+1) or down (-1), as far as the display has room.
void ChangeWindowScale(int step);

// Hides the cursor while the player is playing: window focused, mouse over it, no overlay.
void RefreshGameCursor();

// The refresh rate of the window's display; 60 when there is no telling.
double DisplayRefresh();
