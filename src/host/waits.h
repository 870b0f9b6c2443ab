// The host's time, in seconds, and the two ways of waiting for a deadline in it.
#pragma once

double MonotonicSeconds();

// Kernel and user time together; -1 when the system will not say.
double ProcessCpuSeconds();
double ThreadCpuSeconds();

// Sleeps. Never returns early; may return a little late.
void WaitUntil(double deadline);

// Sleeps until just before the deadline and spins through the rest.
void WaitUntilPrecise(double deadline);
