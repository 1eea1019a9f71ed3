/*
 * Holds one lazily created instance with three hash maps, keyed by the FNV-1a hash of the key
 * text, and every static accessor goes through Instance(). Setters use insert_or_assign and return
 * its inserted flag, and getters copy the value out only on a hit. File paths are kept in the
 * string map as UTF-8.
 */
#include "TamberSetup/setup_context.h"

#include "base/hash/fnv1a.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"

namespace setup {

namespace {

base::LazyInstance<SetupContext> g_setup_context;

}  // namespace

SetupContext::SetupContext() = default;

SetupContext& SetupContext::Instance() { return g_setup_context.Get(); }

bool SetupContext::SetString(std::string_view key, const std::string& value) {
  // Two keys with the same hash share one slot, so writing either replaces the other's value.
  auto [entry, inserted] = Instance().strings_.insert_or_assign(base::Fnv1aHash(key), value);
  return inserted;
}

bool SetupContext::GetString(std::string_view key, std::string* vaule) {
  ASSERT_DEBUG(vaule);
  const auto& strings = Instance().strings_;
  auto found = strings.find(base::Fnv1aHash(key));
  if (found == strings.end()) return false;
  // A null `vaule` still reports whether the key is present, without writing anything.
  if (vaule) *vaule = found->second;
  return true;
}

bool SetupContext::SetFilePath(std::string_view key, const base::FilePath& path) {
  // The returned flag is SetString's, so it is true only when the key was new.
  return SetString(key, base::WideToUTF8(path.value()));
}

bool SetupContext::GetFilePath(std::string_view key, base::FilePath* path) {
  std::string utf8;
  // On a miss GetString leaves `utf8` empty, so the path below becomes the empty path and `found`
  // is false.
  const bool found = GetString(key, &utf8);
  *path = base::FilePath(base::UTF8ToWide(utf8));
  return found;
}

bool SetupContext::SetInt(std::string_view key, int32_t value) {
  auto [entry, inserted] = Instance().integers_.insert_or_assign(base::Fnv1aHash(key), value);
  return inserted;
}

bool SetupContext::GetInt(std::string_view key, int32_t* vaule) {
  ASSERT_DEBUG(vaule);
  const auto& integers = Instance().integers_;
  auto found = integers.find(base::Fnv1aHash(key));
  if (found == integers.end()) return false;
  if (vaule) *vaule = found->second;
  return true;
}

bool SetupContext::SetPointer(std::string_view key, intptr_t value) {
  auto [entry, inserted] = Instance().pointers_.insert_or_assign(base::Fnv1aHash(key), value);
  return inserted;
}

// Uses a map of its own, so a key may hold a pointer as well as an integer and a string.
bool SetupContext::GetPointer(std::string_view key, intptr_t* value) {
  ASSERT_DEBUG(value);
  const auto& pointers = Instance().pointers_;
  auto found = pointers.find(base::Fnv1aHash(key));
  if (found == pointers.end()) return false;
  if (value) *value = found->second;
  return true;
}

}  // namespace setup
