// RetroAchievements, in casual mode, through rcheevos.
//
// The host enables it, initialises it (which signs in with the stored token) and names the image;
// the achievements are fetched once both the login and the hash are there. Then it calls
// SnesRa_Frame() after every real frame and SnesRa_Idle() while no frames run. All on the main
// thread: the replies that arrive on the HTTP worker reach the screen through those two.
#pragma once

#include <string>
#include <string_view>

// Switching off destroys a live client.
void SnesRa_SetEnabled(bool enabled);
bool SnesRa_Enabled();
bool SnesRa_HasToken();

// How the service knows this program, in place of the application's name.
void SnesRa_SetClientName(const char* name);

void SnesRa_Init(const char* app_name, const char* version);
void SnesRa_LoadGameFromFile(const std::string& path);

// No achievements for the rest of the run, for a reason that the player is shown.
void SnesRa_SetBlocked(std::string_view reason);

void SnesRa_Frame();
void SnesRa_Idle();

// Gives unsent unlocks so long to go out.
void SnesRa_Quit(int wait_milliseconds);

// For the settings menu: the account, and the game.
std::string SnesRa_Status();
std::string SnesRa_GameStatus();
