#include "tests/support/companion_stand_in.h"

#include <cstdio>
#include <cstdlib>

#include "tests/support/fixture_process.h"
#include "tests/support/text_file.h"

namespace test_support {

namespace {

constexpr DWORD kEndWaitMs = 5000;

}  // namespace

CompanionStandIn::~CompanionStandIn() {
  // One that started although the test did not expect it is ended too.
  if (!process_ && Started()) OpenFromReport();
  if (!process_) return;
  // Fails harmlessly when the process has ended already.
  ::TerminateProcess(process_.get(), 0);
  ::WaitForSingleObject(process_.get(), kEndWaitMs);
}

bool CompanionStandIn::Place(const base::FilePath& path) {
  path_ = path;
  // Fails when the target exists.
  return ::CopyFileW(FixtureFile(L"companion", L"companion.exe").c_str(), path.value().c_str(),
                     TRUE);
}

bool CompanionStandIn::Started() const {
  return ::GetFileAttributesW(ReportPath().c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CompanionStandIn::WaitForStart() {
  // The report may be there before its process can be opened; a failure says what it saw.
  for (DWORD waited = 0;; waited += 20) {
    if (Started() && OpenFromReport()) return true;
    if (waited >= FixtureWaitMs()) break;
    ::Sleep(20);
  }
  const DWORD error = ::GetLastError();
  const std::vector<std::string> lines = ReadLines(ReportPath());
  std::fprintf(stderr, "companion stand-in %ls: report %s, process %s, error %lu\n",
               path_.value().c_str(), Started() ? "there" : "missing",
               lines.empty() ? "unknown" : lines[0].c_str(), error);
  return false;
}

bool CompanionStandIn::OpenFromReport() {
  const std::vector<std::string> lines = ReadLines(ReportPath());
  if (lines.empty()) return false;
  const DWORD id = std::strtoul(lines[0].c_str(), nullptr, 10);
  process_.reset(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id));
  arguments_.assign(lines.begin() + 1, lines.end());
  return process_.is_valid();
}

bool CompanionStandIn::Running() const {
  return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

std::vector<std::string> ReadLogTexts(const std::wstring& path) {
  std::vector<std::string> texts;
  for (const std::string& line : ReadLines(path)) {
    // "[LEVEL:file(line)] text"
    const size_t colon = line.find(':');
    const size_t end = line.find("] ");
    if (!line.starts_with("[") || colon == std::string::npos || end == std::string::npos ||
        colon > end) {
      texts.push_back(line);
      continue;
    }
    texts.push_back(line.substr(1, colon - 1) + " " + line.substr(end + 2));
  }
  return texts;
}

}  // namespace test_support
