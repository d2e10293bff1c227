/*
 * Stores remembered passwords as one text list that alternates server key and password, and
 * PairsOf and ValueOf convert between that list and pairs. Lookups scan pairs read without the
 * lock. Remembering and forgetting both go through Change, which rewrites the value inside
 * SettingsStore::UpdateValue, creating the key if needed and restricting the file to owner-only
 * access.
 */
#include "settings/server_passwords.h"

#include <utility>
#include <vector>

#include "settings/text_list_value.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs PairsOf(const std::optional<settings::RegValue>& value) {
  const std::vector<std::string> texts = TextsOf(value);
  Pairs pairs;
  // A text left without its pair is dropped.
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
    if (!texts[i].empty()) pairs.emplace_back(texts[i], texts[i + 1]);
  }
  return pairs;
}

settings::RegValue ValueOf(const Pairs& pairs) {
  std::vector<std::string> texts;
  for (const auto& [key, password] : pairs) {
    texts.push_back(key);
    texts.push_back(password);
  }
  return TextListValue(texts);
}

// Rewrites the pairs under the store's lock: the key's pair goes and, given a
// password, comes back at the end with it.
int Change(const SettingsStore& store, const std::string& key, const std::string* password) {
  return store.UpdateValue(
      kServerPasswordsValue,
      [&](const std::optional<settings::RegValue>& stored) -> std::optional<settings::RegValue> {
        Pairs pairs = PairsOf(stored);
        const std::size_t before = pairs.size();
        Pairs kept;
        for (auto& pair : pairs) {
          if (pair.first != key) kept.push_back(std::move(pair));
        }
        // Returning nothing makes UpdateValue return 0 without rewriting the settings file.
        if (password == nullptr && kept.size() == before) return std::nullopt;  // nothing to forget
        if (password != nullptr) kept.emplace_back(key, *password);
        return ValueOf(kept);
      },
      true, SettingsStore::FileAccess::kOwnerOnly);
}

}  // namespace

std::optional<std::string> RememberedPassword(const SettingsStore& store, const std::string& key) {
  for (const auto& [stored, password] : PairsOf(store.ReadValue(kServerPasswordsValue))) {
    // The first match wins; Change keeps at most one pair per key by removing it before appending.
    if (stored == key) return password;
  }
  return std::nullopt;
}

int RememberPassword(const SettingsStore& store, const std::string& key, const std::string& password) {
  return Change(store, key, &password);
}

int ForgetPassword(const SettingsStore& store, const std::string& key) { return Change(store, key, nullptr); }
