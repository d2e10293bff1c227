// Built-in values of the master connection and of typed addresses.
#pragma once

// Set by the build (CMake option TARNWICK_DEFAULT_MASTER_HOST).
#ifndef TARNWICK_DEFAULT_MASTER_HOST
#define TARNWICK_DEFAULT_MASTER_HOST "localhost"
#endif

inline constexpr const char* DefaultMasterHost = TARNWICK_DEFAULT_MASTER_HOST;
inline constexpr int MasterPort = 6612;
inline constexpr const char* ClientVersion = "1";
// The game port taken when a typed address names none.
inline constexpr int DefaultGamePort = 27015;
