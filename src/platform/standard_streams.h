// Where standard output and standard error go: into a log, onto a console, or both ways at once.
#pragma once

#include "platform/files.h"

namespace platform {

// Shows the streams on a console, making one if the system needs that. A stream that the caller
// sent to a file or a pipe stays as it is.
void ShowStreamsOnConsole();

// From now on both streams are written to `log`. One that somebody is reading already (a terminal,
// a file, a pipe) goes on reaching that reader too, by way of a thread that copies it.
void SendStreamsToLog(File log);

// Flushes the streams, waits until everything written has reached both its destinations, and gives
// the streams back to their first readers.
void FinishStreamCopies();

}  // namespace platform
