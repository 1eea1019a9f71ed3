// Lets base_tests link while base/command_line.cc is not in the tree yet: logging reads
// the process command line. Compiles to nothing once the real definitions exist; delete
// this file then.
#if !__has_include("base/command_line.cc")

#include "base/command_line.h"

namespace base {

CommandLine* CommandLine::ProcessCommandLine() { return nullptr; }
bool CommandLine::IsSwitchPresent(std::string_view) const { return false; }
std::string CommandLine::SwitchValueAscii(std::string_view) const { return {}; }

}  // namespace base

#endif
