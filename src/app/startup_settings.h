// The settings the program writes for itself at start-up.
#pragma once

#include "settings/settings_store.h"

// Unless Version reads exactly "1", writes Version = "1" and then
// MasterServer = DefaultMasterHost, so a master server the user chose survives
// every start of this version. Returns true when it wrote. Failed writes are
// not reported.
bool SeedVersionSettings(const SettingsStore& store);
