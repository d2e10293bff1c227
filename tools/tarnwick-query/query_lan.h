// tarnwick-query lan: the game servers of the local networks.
#pragma once

#include <cstdio>

#include "query/lan_probe.h"

// Probes with options and prints each server to out as it answers: as info
// prints it (a blank line between two), or with json one ScanJson line, the
// order of its answer as the sequence. The count goes to err. Returns 0, or 1
// when writing failed.
int RunLan(const LanProbeOptions& options, bool json, std::FILE* out, std::FILE* err);
