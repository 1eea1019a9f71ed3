/*
 * Points base::DIR_WINDOWS_TEMP at the given folder and removes that override on destruction.
 */
#include "tests/support/scoped_working_folder_base.h"

#include "base/path_service.h"

namespace test_support {

ScopedWorkingFolderBase::ScopedWorkingFolderBase(const base::FilePath& folder) {
  base::PathService::Override(base::DIR_WINDOWS_TEMP, folder);
}

ScopedWorkingFolderBase::~ScopedWorkingFolderBase() {
  base::PathService::RemoveOverride(base::DIR_WINDOWS_TEMP);
}

}  // namespace test_support
