#include "base/path_service.h"

#include "base/win/windows_include.h"

#include <shlobj.h>

#include <cstdint>
#include <unordered_map>

#include "base/files/file_util.h"
#include "base/hash/fnv1a.h"
#include "base/lazy_instance.h"
#include "base/synchronization/lock.h"
#include "base/win/windows_version.h"

namespace base {

namespace {

// FNV-1a over the key's four bytes, low byte first.
struct PathKeyHash {
  size_t operator()(int key) const {
    const uint32_t bits = static_cast<uint32_t>(key);
    const char bytes[4] = {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
                           static_cast<char>((bits >> 16) & 0xFF),
                           static_cast<char>((bits >> 24) & 0xFF)};
    return Fnv1aHash(std::string_view(bytes, sizeof(bytes)));
  }
};

using PathMap = std::unordered_map<int, FilePath, PathKeyHash>;
using PathProvider = bool (*)(int key, FilePath* result);

bool GetShellFolder(int csidl, FilePath* result) {
  wchar_t buffer[MAX_PATH];
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
    return false;
  }
  *result = FilePath(buffer);
  return true;
}

bool WindowsPathProvider(int key, FilePath* result) {
  wchar_t buffer[MAX_PATH];
  switch (key) {
    case FILE_EXE: {
      // The length without the terminator; MAX_PATH means the name was cut off.
      const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
      if (length == 0 || length >= MAX_PATH) return false;
      *result = FilePath(std::wstring_view(buffer, length));
      return true;
    }
    case DIR_SYSTEM: {
      // The length without the terminator, or the size needed when it does not fit.
      const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
      if (length == 0 || length >= MAX_PATH) return false;
      *result = FilePath(std::wstring_view(buffer, length));
      return true;
    }
    case DIR_APP_DATA:
      return GetShellFolder(CSIDL_APPDATA, result);
    case DIR_LOCAL_APP_DATA:
      return GetShellFolder(CSIDL_LOCAL_APPDATA, result);
    case DIR_PROGRAM_FILES_COMMON:
#if defined(_WIN64)
      // The product's 32-bit installer writes to the 32-bit programs' Common Files.
      return GetShellFolder(CSIDL_PROGRAM_FILES_COMMONX86, result);
#else
      return GetShellFolder(CSIDL_PROGRAM_FILES_COMMON, result);
#endif
    case DIR_SYSTEM_NATIVE: {
      // A 32-bit process asking for System32 gets SysWOW64; "Sysnative" is the alias that
      // reaches the 64-bit programs. The length without the terminator.
      if (win::WindowsInfo::Get()->wow64_status() != win::WOW64_YES) {
        return WindowsPathProvider(DIR_SYSTEM, result);
      }
      const UINT length = ::GetSystemWindowsDirectoryW(buffer, MAX_PATH);
      if (length == 0 || length >= MAX_PATH) return false;
      *result = FilePath(std::wstring_view(buffer, length)).Append(L"Sysnative");
      return true;
    }
    case DIR_WINDOWS_TEMP: {
      // The shared Windows folder, also on a terminal server. The length without the
      // terminator, or the size needed when it does not fit.
      const UINT length = ::GetSystemWindowsDirectoryW(buffer, MAX_PATH);
      if (length == 0 || length >= MAX_PATH) return false;
      *result = FilePath(std::wstring_view(buffer, length)).Append(L"Temp");
      return true;
    }
    default:
      return false;
  }
}

bool GeneralPathProvider(int key, FilePath* result) {
  switch (key) {
    case DIR_EXE: {
      FilePath exe;
      if (!PathService::Get(FILE_EXE, &exe)) return false;
      *result = exe.DirName();
      return true;
    }
    case DIR_TEMP:
      return GetTempDir(result);
    default:
      return false;
  }
}

struct PathData {
  Lock lock;
  PathMap cache;
  PathMap overrides;
  const PathProvider providers[2] = {&WindowsPathProvider, &GeneralPathProvider};
};

LazyInstance<PathData> g_path_data;

bool GetCurrentFolder(FilePath* path) {
  wchar_t buffer[MAX_PATH];
  // The length without the terminator, or the size needed (with it) when it does not fit.
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, buffer);
  if (length == 0 || length >= MAX_PATH) return false;
  *path = FilePath(std::wstring_view(buffer, length)).TrimTrailingSeparators();
  return true;
}

}  // namespace

bool PathService::Get(int key, FilePath* path) {
  if (key == DIR_CURRENT) return GetCurrentFolder(path);

  PathData& data = g_path_data.Get();
  {
    AutoLock hold(data.lock);
    auto cached = data.cache.find(key);
    if (cached != data.cache.end()) {
      *path = cached->second;
      return true;
    }
    auto overridden = data.overrides.find(key);
    if (overridden != data.overrides.end()) {
      *path = overridden->second;
      return true;
    }
  }

  // Outside the lock: a provider may ask for other keys. Two threads may both get here
  // and store the same answer.
  for (PathProvider provider : data.providers) {
    FilePath answer;
    if (!provider(key, &answer)) continue;
    if (!answer.empty()) {
      AutoLock hold(data.lock);
      data.cache[key] = answer;
    }
    *path = answer;
    return true;
  }
  return false;
}

void PathService::Override(int key, const FilePath& path) {
  PathData& data = g_path_data.Get();
  AutoLock hold(data.lock);
  data.overrides[key] = path;
  data.cache.erase(key);  // a cached answer would hide the override
}

void PathService::RemoveOverride(int key) {
  PathData& data = g_path_data.Get();
  AutoLock hold(data.lock);
  data.overrides.erase(key);
  data.cache.erase(key);
}

}  // namespace base
