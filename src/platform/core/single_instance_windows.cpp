// One running instance per user on Windows: a named mutex tells whether an
// instance runs; the running one serves a named pipe, and a later start
// writes its message there and waits for the receipt. Both names carry the
// user's security identifier, so users never meet; the pipe has one instance
// only (nobody can serve a second one under our name) and takes no remote
// clients.
#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/core/single_instance.hpp"
#include "platform/core/single_instance_message.hpp"
#include "platform/core/win_text.hpp"

namespace vt {

namespace {

using Clock = std::chrono::steady_clock;

// How long one peer may take to send its message.
constexpr DWORD kPeerDeadlineMs = 10000;

struct OwnedHandle {
  HANDLE h = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : h(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }
  void reset(HANDLE next = nullptr) {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = next;
  }
  bool valid() const { return h && h != INVALID_HANDLE_VALUE; }
};

std::wstring object_name(const std::string& app_id) { return widen(app_id) + L"-" + windows_user_sid(); }

std::wstring pipe_name(const std::string& app_id) { return L"\\\\.\\pipe\\" + object_name(app_id); }

DWORD ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<DWORD>(left);
}

// One overlapped read or write of up to `size` bytes, given up at the
// deadline or when `stop` is set; the bytes moved, or -1.
long long transfer(HANDLE pipe, bool write, void* data, DWORD size, Clock::time_point deadline, HANDLE stop) {
  OwnedHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done.valid()) return -1;
  OVERLAPPED ov{};
  ov.hEvent = done.h;
  DWORD moved = 0;
  BOOL ok = write ? WriteFile(pipe, data, size, &moved, &ov) : ReadFile(pipe, data, size, &moved, &ov);
  if (!ok) {
    if (GetLastError() != ERROR_IO_PENDING) return -1;
    HANDLE waits[2] = {done.h, stop};
    DWORD got = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, ms_left(deadline));
    if (got != WAIT_OBJECT_0) {
      CancelIoEx(pipe, &ov);
      GetOverlappedResult(pipe, &ov, &moved, TRUE);
      return -1;
    }
    if (!GetOverlappedResult(pipe, &ov, &moved, FALSE)) return -1;
  }
  return moved;
}

// The later start's side: find the pipe, send, wait for the receipt. Every
// failure simply ends the attempt.
void hand_over(const std::wstring& pipe, const std::vector<std::string>& argv, const std::string& cwd,
               const HandoverTiming& timing) {
  OwnedHandle connection;
  for (int attempt = 0; attempt < timing.connect_attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(timing.connect_pause);
    connection.reset(CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (connection.valid()) break;
    // The running instance is busy with another start: wait for the pipe.
    if (GetLastError() == ERROR_PIPE_BUSY)
      WaitNamedPipeW(pipe.c_str(), static_cast<DWORD>(timing.connect_pause.count()));
  }
  if (!connection.valid()) return;
  // A start the user just made may bring a window to the front; the running
  // instance is let do so in its place.
  ULONG server = 0;
  if (GetNamedPipeServerProcessId(connection.h, &server)) AllowSetForegroundWindow(server);
  const std::string msg = handover::encode(argv, cwd, std::string());
  const auto deadline = Clock::now() + timing.delivery;
  std::size_t sent = 0;
  while (sent < msg.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(msg.size() - sent, 1 << 20));
    long long n = transfer(connection.h, true, const_cast<char*>(msg.data() + sent), chunk, deadline, nullptr);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
  // The receipt tells that the running instance has taken the message, so
  // later starts made one after another arrive in that order.
  unsigned char receipt = 0;
  (void)transfer(connection.h, false, &receipt, 1, deadline, nullptr);
}

}  // namespace

struct SingleInstance::Impl {
  OwnedHandle mutex;
  OwnedHandle pipe;
  OwnedHandle stop;
  std::thread server;
  std::function<void(SecondStart)> on_start;

  ~Impl() {
    if (server.joinable()) {
      SetEvent(stop.h);
      server.join();
    }
  }

  // Serves one peer after another, each to its receipt or its deadline.
  void serve() {
    OwnedHandle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!connected.valid()) return;
    while (WaitForSingleObject(stop.h, 0) != WAIT_OBJECT_0) {
      OVERLAPPED ov{};
      ov.hEvent = connected.h;
      ResetEvent(connected.h);
      bool ready = false;
      if (ConnectNamedPipe(pipe.h, &ov)) {
        ready = true;
      } else if (GetLastError() == ERROR_PIPE_CONNECTED) {
        ready = true;
      } else if (GetLastError() == ERROR_IO_PENDING) {
        HANDLE waits[2] = {connected.h, stop.h};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
          CancelIoEx(pipe.h, &ov);
          DWORD ignored = 0;
          GetOverlappedResult(pipe.h, &ov, &ignored, TRUE);
          return;
        }
        DWORD ignored = 0;
        ready = GetOverlappedResult(pipe.h, &ov, &ignored, FALSE);
      } else if (GetLastError() != ERROR_NO_DATA) {
        return;
      }
      // ERROR_NO_DATA: a peer came and left before it was served; the pipe is
      // freed for the next one like after any other peer.
      if (ready) take_one_start();
      DisconnectNamedPipe(pipe.h);
    }
  }

  void take_one_start() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kPeerDeadlineMs);
    std::string buffer;
    char chunk[65536];
    SecondStart start;
    handover::Parse parsed = handover::Parse::Incomplete;
    while (parsed == handover::Parse::Incomplete) {
      long long n = transfer(pipe.h, false, chunk, sizeof chunk, deadline, stop.h);
      if (n <= 0) return;  // the peer ended before its message was whole, or failed
      buffer.append(chunk, static_cast<std::size_t>(n));
      parsed = handover::decode(buffer, &start);
    }
    if (parsed != handover::Parse::Done) return;
    // The receipt goes out after the callback has run: starts made one after
    // another are dealt with in that order.
    if (on_start) on_start(std::move(start));
    unsigned char receipt = handover::kReceipt;
    (void)transfer(pipe.h, true, &receipt, 1, Clock::now() + std::chrono::milliseconds(kPeerDeadlineMs), stop.h);
    FlushFileBuffers(pipe.h);
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstance::~SingleInstance() = default;

std::string SingleInstance::runtime_folder(const std::string&) { return {}; }

std::unique_ptr<SingleInstance> SingleInstance::claim_or_hand_over(const std::string& app_id,
                                                                   const std::vector<std::string>& argv,
                                                                   const std::string& cwd, HandoverTiming timing) {
  auto impl = std::make_unique<Impl>();
  if (windows_user_sid().empty()) return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
  impl->mutex.reset(CreateMutexW(nullptr, FALSE, (L"Local\\" + object_name(app_id)).c_str()));
  if (!impl->mutex.valid()) return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    hand_over(pipe_name(app_id), argv, cwd, timing);
    return nullptr;
  }
  // Ours from here: later starts may connect before listen() and wait.
  impl->pipe.reset(CreateNamedPipeW(
      pipe_name(app_id).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 65536, 0, nullptr));
  if (!impl->pipe.valid()) impl->pipe.reset();
  return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

void SingleInstance::listen(std::function<void(SecondStart)> on_start) {
  impl_->on_start = std::move(on_start);
  if (!impl_->pipe.valid() || impl_->server.joinable()) return;
  impl_->stop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!impl_->stop.valid()) return;
  impl_->server = std::thread([impl = impl_.get()] { impl->serve(); });
}

}  // namespace vt

#endif  // _WIN32
