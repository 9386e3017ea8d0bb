/*
 * Keeps one running instance per user through a lock file and a Unix socket in an owner-only
 * folder. claim_or_hand_over takes a non-blocking exclusive flock. The holder removes any stale
 * socket file and listens. A start that finds the lock busy connects, sends the encoded arguments,
 * half-closes and waits for a single receipt byte, then gets nullptr. listen attaches on_listen to
 * the GLib default context. Each accepted peer of the same uid gets a read watch and a deadline
 * timer in the peers map, keyed by its fd. on_peer gathers bytes until decode reports Done, runs
 * on_start, sends the receipt and drops the peer.
 */
#include "platform/core/single_instance.hpp"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "lib/paths.hpp"
#include "platform/core/os_files.hpp"
#include "platform/core/single_instance_message.hpp"

namespace vt {

using handover::decode;
using handover::encode;
using handover::kReceipt;
using handover::Parse;

namespace {

using Clock = std::chrono::steady_clock;

// Peers that may hold a connection open at once, and how long one may take
// to send its message.
constexpr std::size_t kMaxPeers = 64;
// A peer still connected this long after being accepted is dropped by its timer, whether or not
// its message has begun.
constexpr guint kPeerDeadlineMs = 10000;

// A folder that only we can use: ours, a real folder (not a link), closed to
// group and others.
bool private_folder(const std::string& path) {
  struct stat st {};
  // lstat, so a symbolic link is judged itself and never followed to a folder elsewhere.
  if (::lstat(path.c_str(), &st) != 0) return false;
  // Any group or other permission bit (mask 077) refuses the folder.
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool ensure_private_folder(const std::string& path) {
  // EEXIST is accepted because an existing folder is then checked; one made by another user fails
  // the uid test.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return private_folder(path);
}

bool fill_address(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // The path and its terminating NUL must fit, so a path as long as sun_path or longer is refused.
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at 0 so a passed deadline makes poll return at once; a negative timeout would make
  // poll wait without end.
  return left < 0 ? 0 : static_cast<int>(left);
}

// The later start's side: find the socket, send, wait for the receipt.
// Every failure simply ends the attempt.
void hand_over(const std::string& socket_path, const std::vector<std::string>& argv, const std::string& cwd,
               const HandoverTiming& timing) {
  sockaddr_un addr{};
  if (!fill_address(socket_path, &addr)) return;
  UniqueFd connection;
  // The running instance binds its socket only after taking the lock, so a start may arrive early;
  // with the defaults, 40 attempts with 39 pauses of 25 ms wait about 975 ms.
  for (int attempt = 0; attempt < timing.connect_attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(timing.connect_pause);
    connection.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!connection.valid()) return;
    if (::connect(connection.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    connection.reset();
  }
  if (!connection.valid()) return;
  const int fd = connection.get();

  std::string startup_id;
  // DESKTOP_STARTUP_ID wins over XDG_ACTIVATION_TOKEN; an empty value counts as unset.
  for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      startup_id = v;
      break;
    }
  }
  const std::string msg = encode(argv, cwd, startup_id);
  // One deadline covers both sending the message and waiting for the receipt.
  const auto deadline = Clock::now() + timing.delivery;
  std::size_t sent = 0;
  while (sent < msg.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that would end
    // the process.
    ssize_t n = ::send(fd, msg.data() + sent, msg.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    // Only EAGAIN, EINTR or a zero-byte send lead to waiting for POLLOUT; any other error, a poll
    // timeout or a poll error ends the attempt.
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd pfd{fd, POLLOUT, 0};
    if (::poll(&pfd, 1, ms_left(deadline)) <= 0) break;
  }
  // Only a whole message is half-closed: end of stream tells the instance the message is complete,
  // while reading stays open for the receipt.
  if (sent == msg.size()) {
    ::shutdown(fd, SHUT_WR);
    // The receipt tells that the running instance has taken the message, so
    // later starts made one after another arrive in that order.
    while (true) {
      unsigned char byte = 0;
      ssize_t n = ::recv(fd, &byte, 1, 0);
      // Any byte or end of stream ends the wait; the receipt's value is not checked.
      if (n >= 0) break;
      if (errno != EAGAIN && errno != EINTR) break;
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, ms_left(deadline)) <= 0) break;
    }
  }
}

}  // namespace

struct SingleInstance::Impl {
  // A fd of -1, or a source id of 0, means no such resource; buffer keeps the bytes received so
  // far across readiness events.
  struct Peer {
    int fd = -1;
    guint watch = 0;
    guint timer = 0;
    std::string buffer;
  };

  std::string folder;
  std::string socket_path;
  UniqueFd lock_fd;
  UniqueFd listen_fd;
  guint listen_watch = 0;
  std::function<void(SecondStart)> on_start;
  std::map<int, Peer> peers;

  // The lock goes last, so a new instance cannot take it and bind its socket before this one has
  // unlinked its own socket file.
  ~Impl() {
    for (auto& [fd, peer] : peers) release(peer);
    if (listen_watch) g_source_remove(listen_watch);
    if (listen_fd.valid()) {
      listen_fd.reset();
      ::unlink(socket_path.c_str());
    }
    lock_fd.reset();
  }

  static void release(Peer& peer) {
    if (peer.watch) g_source_remove(peer.watch);
    if (peer.timer) g_source_remove(peer.timer);
    ::close(peer.fd);
  }

  // An fd not in the map is ignored, so dropping twice does nothing.
  void drop(int fd) {
    auto it = peers.find(fd);
    if (it == peers.end()) return;
    release(it->second);
    peers.erase(it);
  }

  static gboolean on_listen(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    while (true) {
      // Accepts until accept4 fails (EAGAIN once the non-blocking backlog is empty); accepted
      // sockets are non-blocking so on_peer never stalls the main loop.
      int fd = ::accept4(self->listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) break;
      // SO_PEERCRED gives the connecting process's uid; other users and connections past kMaxPeers
      // are closed at once.
      ucred cred{};
      socklen_t len = sizeof cred;
      // Only a start of the same user may hand anything over.
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid() ||
          self->peers.size() >= kMaxPeers) {
        ::close(fd);
        continue;
      }
      Peer& peer = self->peers[fd];
      peer.fd = fd;
      // Each source gets its own heap key, freed by that source's destroy notify when it is
      // removed.
      auto* key = new std::pair<Impl*, int>(self, fd);
      peer.watch = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, &Impl::on_peer, key,
                                      [](gpointer k) { delete static_cast<std::pair<Impl*, int>*>(k); });
      auto* timer_key = new std::pair<Impl*, int>(self, fd);
      peer.timer = g_timeout_add_full(
          G_PRIORITY_DEFAULT, kPeerDeadlineMs,
          [](gpointer k) -> gboolean {
            auto [impl, pfd] = *static_cast<std::pair<Impl*, int>*>(k);
            // Zeroing the id keeps release from removing this dispatching source a second time.
            impl->peers[pfd].timer = 0;  // this source ends with the return
            impl->drop(pfd);
            return G_SOURCE_REMOVE;
          },
          timer_key, [](gpointer k) { delete static_cast<std::pair<Impl*, int>*>(k); });
    }
    return G_SOURCE_CONTINUE;
  }

  // Reads until EAGAIN or a decoded message; a partial message waits in peer.buffer for the next
  // readiness event.
  static gboolean on_peer(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<std::pair<Impl*, int>*>(data)->first;
    Peer& peer = self->peers[fd];
    char chunk[65536];
    SecondStart start;
    Parse parsed = Parse::Incomplete;
    // decode runs on the whole buffer after each chunk; any result other than Incomplete ends the
    // loop, and only Done is acted on.
    while (parsed == Parse::Incomplete) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        peer.buffer.append(chunk, static_cast<std::size_t>(n));
        parsed = decode(peer.buffer, &start);
        continue;
      }
      // The watch and buffer stay for the next event; the deadline timer still runs.
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
      break;  // the peer ended before its message was whole, or failed
    }
    // The receipt goes out after the callback has run, so a later start that
    // has ended has been dealt with, and starts made one after another are
    // dealt with in that order.
    if (parsed == Parse::Done && peer.timer) {
      g_source_remove(peer.timer);
      peer.timer = 0;
    }
    if (parsed == Parse::Done && self->on_start) self->on_start(std::move(start));
    if (parsed == Parse::Done) {
      // MSG_DONTWAIT keeps a full socket from blocking the main loop; a failed send is ignored
      // since the peer may be gone.
      unsigned char receipt = kReceipt;
      (void)::send(fd, &receipt, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    peer.watch = 0;  // this source ends with the return
    self->drop(fd);
    return G_SOURCE_REMOVE;
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstance::~SingleInstance() = default;

std::string SingleInstance::runtime_folder(const std::string& app_id) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // XDG_RUNTIME_DIR is used only when absolute and itself private; otherwise, for app_id "x" and
  // uid 1000, the folder is "/tmp/x-1000".
  if (runtime && runtime[0] == '/' && private_folder(runtime)) {
    std::string dir = std::string(runtime) + "/" + app_id;
    if (ensure_private_folder(dir)) return dir;
  }
  std::string dir = "/tmp/" + app_id + "-" + std::to_string(::getuid());
  if (ensure_private_folder(dir)) return dir;
  return {};
}

std::unique_ptr<SingleInstance> SingleInstance::claim_or_hand_over(const std::string& app_id,
                                                                   const std::vector<std::string>& argv,
                                                                   const std::string& cwd, HandoverTiming timing) {
  auto impl = std::make_unique<Impl>();
  impl->folder = runtime_folder(app_id);
  // This instance has no listen socket, so listen attaches nothing and it never receives.
  if (impl->folder.empty()) return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
  impl->socket_path = impl->folder + "/socket";

  const std::string lock_path = impl->folder + "/lock";
  // O_NOFOLLOW keeps a link named "lock" from being followed.
  UniqueFd lock_fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock_fd.valid()) return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
  if (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    lock_fd.reset();
    // Only EWOULDBLOCK means another instance holds the lock; other flock errors leave this start
    // running without the hand-over.
    if (err != EWOULDBLOCK) return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
    hand_over(impl->socket_path, argv, cwd, timing);
    // nullptr whether or not the hand-over got through.
    return nullptr;
  }
  // Keeping the descriptor open keeps the flock for the instance's whole life.
  impl->lock_fd = std::move(lock_fd);

  // The lock is ours: whatever socket is left belongs to an ended instance.
  sockaddr_un addr{};
  if (fill_address(impl->socket_path, &addr)) {
    ::unlink(impl->socket_path.c_str());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // If bind or listen fails, listen_fd stays invalid: this instance still holds the lock, so
    // later starts try to hand over and give up after their connect attempts.
    if (fd.valid() && ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(fd.get(), 64) == 0) {
      impl->listen_fd = std::move(fd);
    }
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

void SingleInstance::listen(std::function<void(SecondStart)> on_start) {
  impl_->on_start = std::move(on_start);
  // A second call only replaces on_start and never adds another watch.
  if (impl_->listen_fd.valid() && !impl_->listen_watch)
    impl_->listen_watch = g_unix_fd_add(impl_->listen_fd.get(), G_IO_IN, &Impl::on_listen, impl_.get());
}

std::vector<std::string> second_start_markdown_files(const SecondStart& start, const MarkdownFilter& filter) {
  // The working folder is only used when absolute.
  const bool cwd_usable = !start.cwd.empty() && start.cwd[0] == '/';
  std::vector<std::string> resolved;
  resolved.reserve(start.args.size());
  for (const auto& a : start.args) {
    // Empty, option-like and absolute arguments pass unchanged; a relative one, say "notes.md"
    // with cwd "/home/u", is handed on joined to cwd.
    if (a.empty() || a[0] == '-' || a[0] == '/') {
      resolved.push_back(a);
    } else if (cwd_usable) {
      resolved.push_back(join_path(start.cwd, a));
    }
    // A relative name without a known folder names nothing we can find.
  }
  return filter(resolved);
}

bool accept_second_start(const SecondStart& start, const MarkdownFilter& filter, const KeepFiles& keep) {
  auto files = second_start_markdown_files(start, filter);
  if (files.empty()) return false;
  // True is returned even when keep is empty and the files are dropped.
  if (keep) keep(std::move(files));
  return true;
}

}  // namespace vt
