// The ends of a run that nobody planned: crashes, and Die() (machine/console/host_services.h).
#pragma once

// From here on a crash says where the guest stood, and every end leaves a post-mortem report.
void InstallCrashHooks();

// What Die() does for the player before it exits; null for nothing.
void SetFatalRescue(void (*rescue)());
