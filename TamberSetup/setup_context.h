#ifndef TAMBERSETUP_SETUP_CONTEXT_H_
#define TAMBERSETUP_SETUP_CONTEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/files/file_path.h"
#include "base/lazy_instance.h"

namespace setup {

// The process-wide store of named values through which start-up, the tasks and the
// dispatcher's conditions talk to each other. Keys are known only by their FNV-1a hash;
// strings and integers live apart, so one key may hold one of each. Nothing is removed.
//
// No lock: start-up fills it before other threads exist, and afterwards the tasks run
// one at a time with the dispatcher reading between them.
class SetupContext {
 public:
  // True when the key was new; an existing value is replaced.
  static bool SetString(std::string_view key, const std::string& value);
  // False when the key holds no string; `vaule` is then left as it was.
  static bool GetString(std::string_view key, std::string* vaule);

  // Paths are stored as UTF-8.
  static bool SetFilePath(std::string_view key, const base::FilePath& path);
  // A missing key gives the empty path.
  static bool GetFilePath(std::string_view key, base::FilePath* path);

  static bool SetInt(std::string_view key, int32_t value);
  static bool GetInt(std::string_view key, int32_t* vaule);

  // Pointer-wide values (the module handle): a 64-bit image lies above 4 GiB, so the
  // 32-bit store would cut it short. Same rules as the integers, in a store of its own.
  static bool SetPointer(std::string_view key, intptr_t value);
  static bool GetPointer(std::string_view key, intptr_t* value);

  SetupContext(const SetupContext&) = delete;
  SetupContext& operator=(const SetupContext&) = delete;

 private:
  friend struct base::DefaultLazyInstanceTraits<SetupContext>;

  SetupContext();
  static SetupContext& Instance();

  std::unordered_map<uint32_t, std::string> strings_;
  std::unordered_map<uint32_t, int32_t> integers_;
  std::unordered_map<uint32_t, intptr_t> pointers_;
};

}  // namespace setup

#endif  // TAMBERSETUP_SETUP_CONTEXT_H_
