// Netplay, as a game sees it. This program has none, so every question is answered "inactive".
#pragma once

inline bool snes_netplay_active() { return false; }
inline bool snes_netplay_is_host() { return false; }

inline bool snes_netplay_menu_open() { return false; }
inline bool snes_netplay_menu_paused() { return false; }
inline bool snes_netplay_menu_ready() { return false; }
inline bool snes_netplay_menu_save() { return false; }
inline bool snes_netplay_menu_load() { return false; }
inline bool snes_netplay_menu_close() { return false; }
inline void snes_netplay_menu_cursor() {}
