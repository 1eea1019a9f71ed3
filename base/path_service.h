#ifndef BASE_PATH_SERVICE_H_
#define BASE_PATH_SERVICE_H_

#include "base/files/file_path.h"

namespace base {

// Well-known paths by number.
enum PathKey {
  DIR_CURRENT = 1,          // the current folder; asked for anew every time
  DIR_EXE = 2,              // the folder of the executable
  DIR_TEMP = 3,             // the system temporary folder
  FILE_EXE = 5,             // the executable's full path
  DIR_SYSTEM = 102,         // the Windows system folder
  DIR_APP_DATA = 108,       // the user's roaming application-data folder
  DIR_LOCAL_APP_DATA = 111, // the user's local application-data folder
  DIR_PROGRAM_FILES_COMMON = 112,  // the shared "Common Files" folder of programs
                                   // (of 32-bit programs, where the product's installer puts it)
  DIR_SYSTEM_NATIVE = 113,  // the system folder of the system's own bitness: "Sysnative"
                            // for a 32-bit process under WOW64, else the system folder
  DIR_WINDOWS_TEMP = 114,   // the Windows folder's own Temp
};

// Looks well-known paths up once and remembers them for the life of the process.
// Safe from any thread.
class PathService {
 public:
  // False when the key is unknown or the system cannot say; `path` is then unchanged.
  [[nodiscard]] static bool Get(int key, FilePath* path);

  // From now on `key` answers `path` (the program itself never does this; tests point
  // well-known folders at folders of their own). DIR_CURRENT cannot be overridden.
  static void Override(int key, const FilePath& path);
  static void RemoveOverride(int key);
};

}  // namespace base

#endif  // BASE_PATH_SERVICE_H_
