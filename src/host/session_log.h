// The session log: a player who starts the program from a shortcut has no console, so everything
// printed goes to logs/session-<date>-<time>-<process>.log. A terminal, file or pipe that the
// streams lead to already gets it as well.
//
// "[Logging] Console = 1" in logging.ini, or KORVANE_LOG_CONSOLE, asks for a console instead.
#pragma once

// `tag` opens the first line and names the fallback folder under the temporary one.
// <env_prefix>_LOG_CONSOLE, if there is a prefix, overrides KORVANE_LOG_CONSOLE.
void SnesDesktopStartupLogging(const char* tag, const char* env_prefix);

// Returns once everything printed so far has arrived. Runs at exit by itself.
void SnesDesktopFinishLogging();
