#ifndef TAMBERSETUP_UNINSTALL_UNINSTALL_MESSAGES_H_
#define TAMBERSETUP_UNINSTALL_UNINSTALL_MESSAGES_H_

#include <string>
#include <string_view>

#include "TamberSetup/uninstall/removal_outcome.h"
#include "base/files/file_path.h"

// The message boxes whose texts are filled in from templates, built apart from showing
// them so that the texts can be checked without a screen.
namespace uninstall::internal {

struct MessageBoxText {
  std::wstring caption;
  std::wstring text;
};

// Puts `product_name` in place of every "[ProductName]" of caption and text, then turns
// every backslash-n of the text (not of the caption) into a line feed.
MessageBoxText FillMessageTemplate(std::wstring_view caption, std::wstring_view text,
                                   std::wstring_view product_name);

// The Retry/Cancel box shown while the product still runs.
MessageBoxText OvrinRunningMessage();

// The last box of an uninstall: the product has been removed.
MessageBoxText CompleteUninstallMessage();

// The last box of an uninstall whose removal failed (kNotRemoved) or was partial
// (kPartlyRemoved), naming the log file. Each has a caption of its own.
MessageBoxText RemovalFailedMessage(const setup::RemovalOutcome& outcome,
                                    const base::FilePath& log_file);

}  // namespace uninstall::internal

#endif  // TAMBERSETUP_UNINSTALL_UNINSTALL_MESSAGES_H_
