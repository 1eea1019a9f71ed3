#include "UninstallCustomAction/task/uninstall_upload_result.h"

#include "base/win/windows_include.h"

#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/task_exit.h"
#include "base/at_exit.h"
#include "base/files/file_path.h"
#include "base/win/scoped_socket.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/graph_run.h"

namespace uninstall {
namespace {

constexpr uint16_t kUploadGraph = 4303;
constexpr char kLoopback[] = "127.0.0.1";

// Runs the graph that holds only UninstallUploadResult against a server on this machine.
// argv: port, then the report version when the setup context is to hold one.
CHILD_ROLE(run_upload_graph) {
  if (argc < 1 || argc > 2) return 90;
  base::AtExitManager at_exit;
  SetReportServerForTesting(kLoopback, kLoopback, static_cast<uint16_t>(std::stoi(argv[0])));
  if (argc == 2) {
    setup::SetupContext::SetFilePath("UninstallReportVersion", base::FilePath(argv[1]));
  }
  static const task::TaskClassEntry kClasses[] = {
      {&task::NewTask<UninstallUploadResult>, "UninstallUploadResult"}, {&task::NewTask<TaskExit>, "TaskExit"}};
  test_support::RegisterTaskClasses(kClasses);
  return test_support::RunGraphLikeTheWorkingProcess(::GetModuleHandleW(nullptr), kUploadGraph)
             ? 0
             : 1;
}

// A TCP server on the loopback address and a port the system picks. Each connection
// is read up to the end of a request, which is kept; then the server sends its reply and
// closes, or, when silent, waits until the client gives up.
class LoopbackServer {
 public:
  // How long the server waits for a client to send or to go.
  static constexpr DWORD kClientWaitMs = 15000;

  explicit LoopbackServer(std::string reply, bool silent = false)
      : reply_(std::move(reply)), silent_(silent) {}
  ~LoopbackServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool Start() {
    if (!winsock_.Succeeded()) return false;
    listener_.reset(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!listener_) return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::inet_addr(kLoopback);
    address.sin_port = 0;
    int size = sizeof(address);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_.get(), SOMAXCONN) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return false;
    }
    port_ = ::ntohs(address.sin_port);
    thread_ = std::thread(&LoopbackServer::Serve, this);
    return true;
  }

  uint16_t port() const { return port_; }

  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(listener_.get(), &readable);
      timeval limit = {0, 20000};
      // Returns the number of sockets ready, 0 on time-out.
      const int ready = ::select(0, &readable, nullptr, nullptr, &limit);
      if (ready < 0) return;
      if (ready == 0) continue;
      base::win::ScopedSocket client(::accept(listener_.get(), nullptr, nullptr));
      if (!client) continue;
      const DWORD wait = kClientWaitMs;
      ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait),
                   sizeof(wait));
      std::string request;
      char buffer[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        // Returns the bytes received, 0 when the client closed, SOCKET_ERROR on failure.
        const int count = ::recv(client.get(), buffer, sizeof(buffer), 0);
        if (count <= 0) break;
        request.append(buffer, count);
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(request);
      }
      if (silent_) {
        // Until the client closes, or the wait runs out.
        while (::recv(client.get(), buffer, sizeof(buffer), 0) > 0) {
        }
      } else {
        ::send(client.get(), reply_.data(), static_cast<int>(reply_.size()), 0);
        ::shutdown(client.get(), SD_SEND);
      }
    }
  }

  const std::string reply_;
  const bool silent_;
  base::win::ScopedWinsock winsock_;
  base::win::ScopedSocket listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A port on which nothing listens: the system's pick for a socket that is gone again.
uint16_t ClosedPort() {
  base::win::ScopedWinsock winsock;
  base::win::ScopedSocket probe(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::inet_addr(kLoopback);
  int size = sizeof(address);
  if (!probe || ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 0;
  }
  return ::ntohs(address.sin_port);
}

// The Windows Installer version read from msi.dll's own version resource: its first
// three parts.
std::string InstallerVersion() {
  wchar_t system[MAX_PATH];
  if (!::SHGetSpecialFolderPathW(nullptr, system, CSIDL_SYSTEM, FALSE)) return "?";
  const std::wstring msi = std::wstring(system) + L"\\msi.dll";
  DWORD handle = 0;
  // Returns the size of the version information in bytes; 0 on failure.
  const DWORD size = ::GetFileVersionInfoSizeW(msi.c_str(), &handle);
  std::vector<char> data(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  if (size == 0 || !::GetFileVersionInfoW(msi.c_str(), 0, size, data.data()) ||
      !::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size)) {
    return "?";
  }
  char text[32];
  std::snprintf(text, sizeof(text), "%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS));
  return text;
}

// The Windows number, major * 100 + minor, from the call the report uses: what it answers
// depends on the system and on the executable's manifest, and the report is sent by a
// child of this same executable.
std::string WindowsNumber() {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  // Returns FALSE on failure.
  if (!::GetVersionExW(&info)) return "?";
  return std::to_string(info.dwMajorVersion * 100 + info.dwMinorVersion);
}

// The request as the server should receive it.
std::string ExpectedRequest(const std::string& report_version, uint16_t port) {
  return "GET  Upload_Data\r\n"
         "VERSION: 1 \r\n"
         "MODULE_ID: 607 \r\n"
         "COMM:" + report_version + "," + WindowsNumber() + "," + InstallerVersion() +
         ",0,6,1,2\r\n"
         "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows Xp)\r\n"
         "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"
         "Cache-Control: no-cache\r\n"
         "\r\n";
}

TEST(UninstallUploadResultTest, SendsTheReportUntilAccepted) {
  enum class Server { kAccepts, kRefuses, kSilent, kClosedPort };
  const std::wstring long_version(600, L'9');
  const struct {
    const char* name;
    const wchar_t* report_version;  // null: not in the setup context
    Server server;
    size_t requests;
    std::string sent_version;
  } cases[] = {
      {"accepted at once", L"3.1.4.1600", Server::kAccepts, 1, "3.1.4.1600"},
      {"no report version", nullptr, Server::kAccepts, 1, ""},
      // Cut to the longest text a field holds.
      {"report version longer than a field", long_version.c_str(), Server::kAccepts, 1,
       std::string(259, '9')},
      {"refused every time", L"3.1.4.1600", Server::kRefuses, 3, "3.1.4.1600"},
      // Each attempt ends at the receive limit instead of waiting for good.
      {"server that never answers", L"3.1.4.1600", Server::kSilent, 3, "3.1.4.1600"},
      {"nothing listening", L"3.1.4.1600", Server::kClosedPort, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.server == Server::kAccepts ? "RESULT:1" : "RESULT:0",
                          c.server == Server::kSilent);
    uint16_t port = 0;
    if (c.server == Server::kClosedPort) {
      port = ClosedPort();
      ASSERT_NE(0, port);
    } else {
      ASSERT_TRUE(server.Start());
      port = server.port();
    }
    std::vector<std::wstring> args = {std::to_wstring(port)};
    if (c.report_version) args.push_back(c.report_version);

    const DWORD started = ::GetTickCount();
    ASSERT_EQ(0u, test_support::RunChildRole("run_upload_graph", args));
    // Three attempts, each within the few seconds its limits allow, and the graph around them.
    EXPECT_LT(::GetTickCount() - started, 25000u);

    const std::vector<std::string> requests = server.Requests();
    EXPECT_EQ(c.requests, requests.size());
    for (const std::string& request : requests) {
      EXPECT_EQ(ExpectedRequest(c.sent_version, port), request);
    }
  }
}

TEST(SendReportRequestTest, AcceptsOnlyAResultOfOne) {
  const struct {
    const char* name;
    std::string reply;
    bool accepted;
  } cases[] = {
      {"result 1", "RESULT:1", true},
      {"spaces before 1", "RESULT:   1", true},
      {"after a header", "HTTP/1.1 200 OK\r\n\r\nRESULT: 1\r\n", true},
      {"result 0", "RESULT:0", false},
      {"tab before 1", "RESULT:\t1", false},
      {"nothing after the tag", "RESULT:", false},
      {"only spaces after the tag", "RESULT:   ", false},
      {"no tag", "OK 1", false},
      {"lower-case tag", "result:1", false},
      {"empty reply", "", false},
      // One receive of at most 260 bytes.
      {"tag past the first 260 bytes", std::string(260, 'x') + "RESULT:1", false},
      {"tag ending at byte 260", std::string(252, 'x') + "RESULT:1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.reply);
    ASSERT_TRUE(server.Start());
    SetReportServerForTesting(kLoopback, kLoopback, server.port());
    const std::string request = "GET  Upload_Data\r\n\r\n";
    EXPECT_EQ(c.accepted, SendReportRequest(request.data(), static_cast<int>(request.size())));
    EXPECT_EQ(std::vector<std::string>{request}, server.Requests());
  }
}

}  // namespace
}  // namespace uninstall
