#include "tests/support/log_file.h"

#include "base/logging.h"

namespace test_support {

bool LogOnlyToFile(const std::wstring& path) {
  if (!logging::InitLogFile(path, false)) return false;
  logging::SetLogPrefixItems(false, false, false, false);
  // The file is enough; the test's own output stays quiet.
  logging::g_log_target = logging::LOG_ONLY_TO_FILE;
  return true;
}

}  // namespace test_support
