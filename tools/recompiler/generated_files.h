// The source files of a generated program.
#pragma once

#include <map>
#include <string>

#include "execution/program/program_tables.h"
#include "recompiler/idle_loops.h"
#include "recompiler/lowering.h"

// File names and their contents.
using GeneratedFiles = std::map<std::string, std::string>;

inline constexpr char kGeneratedBanner[] = "// Written by the recompiler. Do not edit.\n";

// unit_BB_AAAA.cpp for each 2 KiB page that has an entry point. Which those are depends on the
// image, while a build system wants to know its sources beforehand: it compiles shard_0.cpp and
// so on, which include the units and are of about equal size.
void WriteUnits(const Program& program, const LoweredProgram& lowered, int shard_count,
                GeneratedFiles& files);

// dispatch.cpp, resumes.cpp, idle_loops.cpp and sites.cpp.
void WriteTables(const Program& program, const IdleLoops& loops, GeneratedFiles& files);

// module.cpp: the module, its source metadata and their registration. Comes last, since the
// program's digest is that of all the other files. `inputs` is the digest of what the tool read.
void WriteModule(const Program& program, const LoweredProgram& lowered, const Sha256Digest& inputs,
                 GeneratedFiles& files);

// The text of a constant array, which is given one zeroed row if it has none.
std::string ConstantArray(const std::string& type, const std::string& name,
                          const std::string& rows);
// The start of a file that names every routine.
std::string TableFileHeader(const Program& program);
