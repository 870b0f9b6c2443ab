// The main window: its size, full screen, the mouse cursor, and the display it is on.
#pragma once

union SDL_Event;

// Starts SDL with the video driver that suits the run. False after saying why.
[[nodiscard]] bool StartSdl();

// Creates the window and starts the configured presenter on it, falling back from OpenGL to the
// SDL presenter. False, after saying why, when nothing can be shown.
[[nodiscard]] bool OpenWindow();
void CloseWindow();

// For a game with player views: closing one of those is the end of the event (true), and closing
// the main window quits.
bool HandleCloseRequest(const SDL_Event& event);

struct DrawableSize {
  int width = 0;
  int height = 0;
};
// In pixels. A window that has none just now, being minimised, keeps its last.
DrawableSize CurrentDrawableSize();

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

// The swap interval that the presenter really uses; -2 when there is no telling.
int PresenterSwapInterval();
