// Between the two halves of coverage capture: coverage.cpp keeps the tables and writes what is in
// them, coverage_files.cpp knows whether capture is on, of what, and where its files go.
#pragma once

#include <cstdint>
#include <cstdio>

// Null while capture is off or the journal has failed.
std::FILE* tier2_capture_journal(const char* title);
uint64_t tier2_capture_next_sequence();
// The opening of a journal line or of a manifest: an object that the caller goes on with.
void tier2_capture_write_header(std::FILE* out, const char* title, bool discovery);
// Costs belong to one identity.
void tier2_capture_clear_costs();
