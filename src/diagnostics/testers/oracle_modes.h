// The frame oracle's two modes, and the file that they write.
#pragma once

#include <string>

#include "machine/frame/frame_driver.h"

// "frame,target_pc24,entry_emx,result,detail". Without a file, nothing happens.
void WriteOracleRow(const std::string& row);
void WriteOracleVariantRow(int frame, uint32_t key, const char* result, const std::string& detail);

void StartCallsMode();
void StartFramesMode();
void CheckFrame(const OracleFrameOps& ops);
