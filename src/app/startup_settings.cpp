#include "app/startup_settings.h"

#include <cstring>

#include "master/master_constants.h"

bool SeedVersionSettings(const SettingsStore& store) {
  char version[kSettingsTextCapacity] = {};
  const int length = store.ReadString("Version", version, sizeof version);
  // Compares the text and its terminating zero, so "10" or "" is not "1".
  if (length != -1 && std::memcmp(version, ClientVersion, 2) == 0) return false;
  store.WriteString("Version", ClientVersion);
  store.WriteString("MasterServer", DefaultMasterHost);
  return true;
}
