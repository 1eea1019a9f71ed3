#include "UninstallCustomAction/task/uninstall_upload_result.h"

#include "base/win/windows_include.h"

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "TamberSetup/setup_context.h"
#include "base/files/file_path.h"
#include "base/logging.h"
#include "base/win/scoped_socket.h"
#include "base/win/system_function.h"

namespace uninstall {

namespace {

// Where reports go. The name is looked up first; the fixed address stands in while the
// lookup fails.
constexpr char kReportHostName[] = "stat.ovrin.kelvane.com";
constexpr char kReportFallbackAddress[] = "203.0.113.27";
// Plain text, although it is the HTTPS port.
constexpr uint16_t kReportPort = 443;

// Without limits a server that accepts and never answers would hold the task, and with
// it the uninstall, for good.
constexpr DWORD kConnectTimeoutMs = 3000;
constexpr DWORD kSendTimeoutMs = 3000;
constexpr DWORD kReceiveTimeoutMs = 3000;

constexpr int kAttempts = 3;

constexpr char kRequestFormat[] =
    "GET  Upload_Data\r\n"
    "VERSION: 1 \r\n"
    "MODULE_ID: 607 \r\n"
    "COMM:%s,%s,%s,%s,%lu,%lu,%lu\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows Xp)\r\n"
    "Host: %s:%d\r\n"
    "Cache-Control: no-cache\r\n"
    "\r\n";
constexpr size_t kMaxRequestBytes = 779;
// Each text of the COMM line, and the dotted address, in bytes without a terminator.
constexpr size_t kMaxFieldBytes = 259;
constexpr size_t kMaxAddressBytes = 63;
constexpr int kMaxReplyBytes = 260;
constexpr char kResultTag[] = "RESULT:";

constexpr WORD kMsiGetFileVersionOrdinal = 195;
using MsiGetFileVersionFunction = UINT(WINAPI*)(const wchar_t* path, wchar_t* version,
                                                DWORD* version_chars, wchar_t* language,
                                                DWORD* language_chars);

const char* g_report_host_name = kReportHostName;
const char* g_report_fallback_address = kReportFallbackAddress;
uint16_t g_report_port = kReportPort;
// Network byte order; 0 until a lookup succeeds.
std::atomic<uint32_t> g_report_server_address{0};

std::string DottedAddress(uint32_t address) {
  std::string text;
  if (address == 0) {
    text = g_report_fallback_address;
  } else {
    unsigned char bytes[4];
    std::memcpy(bytes, &address, sizeof(bytes));
    char dotted[16];
    std::snprintf(dotted, sizeof(dotted), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    text = dotted;
  }
  if (text.size() > kMaxAddressBytes) text.resize(kMaxAddressBytes);
  return text;
}

// The text in the ANSI code page, at most `max_bytes` long; a longer one loses whole
// characters from its end. Empty when it cannot be converted.
std::string ToAnsi(std::wstring_view text, size_t max_bytes) {
  // Every character takes at least one byte.
  if (text.size() > max_bytes) text = text.substr(0, max_bytes);
  while (!text.empty()) {
    // With an explicit length: returns the bytes written, no terminator; 0 on failure.
    const int needed = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return std::string();
    if (static_cast<size_t>(needed) <= max_bytes) {
      std::string ansi(needed, '\0');
      ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), ansi.data(),
                            needed, nullptr, nullptr);
      return ansi;
    }
    size_t cut = text.size() - 1;
    if (cut > 0 && IS_SURROGATE_PAIR(text[cut - 1], text[cut])) --cut;
    text = text.substr(0, cut);
  }
  return std::string();
}

std::wstring WindowsVersionText() {
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
  // Returns FALSE on failure; older systems know only the basic structure.
  if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
    info = {};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return std::wstring();
  }
  switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
      return L"Windows 3.1";
    case VER_PLATFORM_WIN32_WINDOWS:
      return L"Windows 98 or 95";
    case VER_PLATFORM_WIN32_NT:
      return std::to_wstring(info.dwMajorVersion * 100 + info.dwMinorVersion);
    default:
      return std::wstring();
  }
}

// The Windows Installer version up to its third part ("5.0.19041" of "5.0.19041.1");
// empty when any step fails.
std::wstring WindowsInstallerVersionText() {
  wchar_t system[MAX_PATH] = {};
  // Returns FALSE on failure.
  if (!::SHGetSpecialFolderPathW(nullptr, system, CSIDL_SYSTEM, FALSE)) return std::wstring();
  base::FilePath msi(system);
  if (msi.empty()) return std::wstring();
  msi = msi.Append(L"msi.dll");

  // By its full path: this process runs elevated from a temporary folder, where a bare
  // name would be looked for first. It stays loaded for the rest of the process.
  HMODULE module = ::LoadLibraryW(msi.value().c_str());
  FARPROC address =
      module ? ::GetProcAddress(module, MAKEINTRESOURCEA(kMsiGetFileVersionOrdinal)) : nullptr;
  if (!address) return std::wstring();
  auto get_file_version = base::win::FunctionCast<MsiGetFileVersionFunction>(address);

  wchar_t version[MAX_PATH] = {};
  DWORD version_chars = MAX_PATH;
  // Returns ERROR_SUCCESS (0) or a Windows error code.
  if (get_file_version(msi.value().c_str(), version, &version_chars, nullptr, nullptr) !=
      ERROR_SUCCESS) {
    return std::wstring();
  }
  std::wstring text(version);
  size_t dot = std::wstring::npos;
  for (int part = 0; part < 3; ++part) {
    dot = text.find(L'.', dot == std::wstring::npos ? 0 : dot + 1);
    if (dot == std::wstring::npos) return text;
  }
  return text.substr(0, dot);
}

std::string FormatRequest(const std::string& report_version, const std::string& windows,
                          const std::string& installer, const std::string& address) {
  const auto format = [&](char* buffer, size_t size) {
    // Returns the length the whole text needs without the terminator; negative on failure.
    return std::snprintf(buffer, size, kRequestFormat, report_version.c_str(), windows.c_str(),
                         installer.c_str(), "0", 6ul, 1ul, 2ul, address.c_str(),
                         static_cast<int>(g_report_port));
  };
  const int length = format(nullptr, 0);
  if (length <= 0) return std::string();
  std::string request(length, '\0');
  format(request.data(), request.size() + 1);
  return request;
}

// A failed connection shows in the exception set of select, not the write set.
bool ConnectWithin(SOCKET connection, const sockaddr_in& server, DWORD timeout_ms) {
  u_long non_blocking = 1;
  if (::ioctlsocket(connection, FIONBIO, &non_blocking) != 0) return false;
  // Returns 0 on success, SOCKET_ERROR otherwise; a non-blocking socket says it is on its way.
  if (::connect(connection, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(connection, &writable);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(connection, &failed);
    timeval limit = {static_cast<long>(timeout_ms / 1000),
                     static_cast<long>(timeout_ms % 1000 * 1000)};
    // Returns the number of sockets ready, 0 on time-out, SOCKET_ERROR on failure.
    if (::select(0, nullptr, &writable, &failed, &limit) <= 0 ||
        !FD_ISSET(connection, &writable) || FD_ISSET(connection, &failed)) {
      return false;
    }
    int error = 0;
    int error_size = sizeof(error);
    if (::getsockopt(connection, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                     &error_size) != 0 ||
        error != 0) {
      return false;
    }
  }
  u_long blocking = 0;
  return ::ioctlsocket(connection, FIONBIO, &blocking) == 0;
}

bool SetTimeout(SOCKET connection, int option, DWORD timeout_ms) {
  return ::setsockopt(connection, SOL_SOCKET, option, reinterpret_cast<const char*>(&timeout_ms),
                      sizeof(timeout_ms)) == 0;
}

// Accepted when the first character after "RESULT:" and the spaces that follow it is 1.
bool IsAcceptedReply(std::string_view reply) {
  size_t at = reply.find(kResultTag);
  if (at == std::string_view::npos) return false;
  at += std::size(kResultTag) - 1;
  while (at < reply.size() && reply[at] == ' ') ++at;
  return at < reply.size() && reply[at] == '1';
}

}  // namespace

uint32_t ResolveReportServer() {
  const uint32_t cached = g_report_server_address.load();
  if (cached != 0) return cached;
  base::win::ScopedWinsock winsock;
  if (!winsock.Succeeded()) return 0;
  // Null when the name does not resolve; the entry lives in a buffer of Windows Sockets.
  const hostent* host = ::gethostbyname(g_report_host_name);
  if (host && host->h_addrtype == AF_INET && host->h_length == sizeof(uint32_t) &&
      host->h_addr_list[0]) {
    uint32_t address = 0;
    std::memcpy(&address, host->h_addr_list[0], sizeof(address));
    g_report_server_address.store(address);
  }
  return g_report_server_address.load();
}

bool SendReportRequest(const char* request, int length) {
  base::win::ScopedWinsock winsock;
  if (!winsock.Succeeded()) return false;
  base::win::ScopedSocket connection(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!connection) return false;

  const std::string address = DottedAddress(ResolveReportServer());
  sockaddr_in server = {};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = ::inet_addr(address.c_str());
  server.sin_port = ::htons(g_report_port);
  if (!ConnectWithin(connection.get(), server, kConnectTimeoutMs)) return false;
  if (!SetTimeout(connection.get(), SO_SNDTIMEO, kSendTimeoutMs) ||
      !SetTimeout(connection.get(), SO_RCVTIMEO, kReceiveTimeoutMs)) {
    return false;
  }

  for (int sent = 0; sent < length;) {
    // Returns the bytes sent, SOCKET_ERROR on failure or time-out.
    const int count = ::send(connection.get(), request + sent, length - sent, 0);
    if (count == SOCKET_ERROR) return false;
    sent += count;
  }

  char reply[kMaxReplyBytes + 1] = {};
  // Returns the bytes received, 0 when the server closed, SOCKET_ERROR on failure or
  // time-out; only a positive count leaves anything in the buffer.
  const int received = ::recv(connection.get(), reply, kMaxReplyBytes, 0);
  if (received <= 0) return false;
  // Read as text: it ends at its first NUL.
  return IsAcceptedReply(std::string_view(reply));
}

void UninstallUploadResult::Run(task_object::RuntimeObject* /*node*/) {
  base::FilePath report_version;
  const bool result = setup::SetupContext::GetFilePath("UninstallReportVersion", &report_version);
  ASSERT_DEBUG(result);

  const std::string windows = ToAnsi(WindowsVersionText(), kMaxFieldBytes);
  const std::string installer = ToAnsi(WindowsInstallerVersionText(), kMaxFieldBytes);
  const std::string address = DottedAddress(ResolveReportServer());
  // The report version is the only text of unbounded origin; it gives way so that the
  // whole request stays within its limit.
  const size_t others = FormatRequest("", windows, installer, address).size();
  const size_t room = others < kMaxRequestBytes ? kMaxRequestBytes - others : 0;
  const std::string request =
      FormatRequest(ToAnsi(report_version.value(), std::min(kMaxFieldBytes, room)), windows,
                    installer, address);

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (SendReportRequest(request.data(), static_cast<int>(request.size()))) return;
  }
}

void SetReportServerForTesting(const char* host_name, const char* fallback_address,
                               uint16_t port) {
  g_report_host_name = host_name;
  g_report_fallback_address = fallback_address;
  g_report_port = port;
  g_report_server_address.store(0);
}

}  // namespace uninstall
