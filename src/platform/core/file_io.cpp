#include "platform/core/file_io.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/paths.hpp"
#include "lib/text.hpp"
#include "platform/core/os_files.hpp"

namespace vt::fileio {

namespace {

FileStatus status_from(const struct stat& st) {
  FileStatus s;
  s.exists = true;
  s.size = static_cast<std::uint64_t>(st.st_size);
  if (st.st_mtim.tv_sec >= 0) {
    s.mtime_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  }
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  s.mtime_sec = st.st_mtim.tv_sec;
  s.mtime_nsec = st.st_mtim.tv_nsec;
  s.ctime_sec = st.st_ctim.tv_sec;
  s.ctime_nsec = st.st_ctim.tv_nsec;
  return s;
}

// No write permission bit at all, or none for this process. (The bits are
// looked at as well as the access check, which a privileged process passes
// for any file.)
bool no_one_may_write(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & 0222) == 0) return true;
  return ::access(path.c_str(), W_OK) != 0 && errno == EACCES;
}

}  // namespace

FileStatus status_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  FileStatus s = status_from(st);
  s.read_only = no_one_may_write(path, st);
  return s;
}

std::string file_stamp(const FileStatus& s) {
  if (!s.exists) return {};
  return std::to_string(s.device) + ":" + std::to_string(s.inode) + ":" + std::to_string(s.size) + ":" +
         std::to_string(s.mtime_sec) + "." + std::to_string(s.mtime_nsec) + ":" + std::to_string(s.ctime_sec) + "." +
         std::to_string(s.ctime_nsec);
}

std::string temp_file_name(std::string_view file_name, long pid, std::uint64_t ns) {
  constexpr std::size_t kNameMax = 255;
  const std::string suffix = ".tmp-" + std::to_string(pid) + "-" + std::to_string(ns);
  const std::size_t room = kNameMax - 1 - suffix.size();
  std::size_t cut = std::min(file_name.size(), room);
  // Never split a character.
  while (cut > 0 && cut < file_name.size() && (static_cast<unsigned char>(file_name[cut]) & 0xC0) == 0x80) --cut;
  return "." + std::string(file_name.substr(0, cut)) + suffix;
}

namespace {

std::uint64_t now_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

// The start of this process, taken when the program is loaded and again in
// the child of a fork.
std::atomic<std::uint64_t> g_process_start{0};
void note_process_start() { g_process_start = now_ns(); }
struct ProcessStartClock {
  ProcessStartClock() {
    note_process_start();
    ::pthread_atfork(nullptr, nullptr, &note_process_start);
  }
};
const ProcessStartClock process_start_clock;

bool process_alive(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool parse_decimal(std::string_view digits, std::uint64_t& out) {
  if (digits.empty()) return false;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

// Targets whose stale temporary files this process has already removed (a
// forked child starts afresh).
std::mutex g_swept_lock;
pid_t g_swept_by = 0;
std::set<std::string> g_swept;

bool first_save_here(const std::string& folder, const std::string& name) {
  std::lock_guard<std::mutex> g(g_swept_lock);
  if (g_swept_by != ::getpid()) {
    g_swept.clear();
    g_swept_by = ::getpid();
  }
  return g_swept.insert(folder + '\0' + name).second;
}

}  // namespace

std::uint64_t process_start_ns() { return g_process_start; }

std::optional<TempFileStamp> parse_temp_file_name(std::string_view entry, std::string_view file_name) {
  if (entry.empty() || entry.front() != '.') return std::nullopt;
  const std::size_t tmp = entry.rfind(".tmp-");
  if (tmp == std::string_view::npos) return std::nullopt;
  const std::string_view stamp = entry.substr(tmp + 5);
  const std::size_t dash = stamp.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::uint64_t pid = 0, ns = 0;
  if (!parse_decimal(stamp.substr(0, dash), pid) || !parse_decimal(stamp.substr(dash + 1), ns)) return std::nullopt;
  if (pid > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
  TempFileStamp s{static_cast<long>(pid), ns};
  // Exactly the name a save of this file would have used.
  if (temp_file_name(file_name, s.pid, s.ns) != entry) return std::nullopt;
  return s;
}

bool is_stale_temp(const TempFileStamp& stamp, long own_pid, std::uint64_t own_start_ns, bool (*alive)(long pid)) {
  if (stamp.ns >= own_start_ns) return false;
  return stamp.pid == own_pid || !alive(stamp.pid);
}

std::size_t remove_stale_temp_files(const std::string& folder, std::string_view file_name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  const long pid = static_cast<long>(::getpid());
  const std::uint64_t start = process_start_ns();
  std::size_t removed = 0;
  const int dfd = ::dirfd(dir);
  while (struct dirent* d = ::readdir(dir)) {
    auto stamp = parse_temp_file_name(d->d_name, file_name);
    if (!stamp || !is_stale_temp(*stamp, pid, start, &process_alive)) continue;
    struct stat st;
    if (::fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(dfd, d->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

namespace {

// Follows a chain of symbolic links to the path of the file they finally
// name (which need not exist yet). Returns an error number on failure.
int resolve_links(std::string& path) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (hops >= 40) return ELOOP;
    std::vector<char> buf(static_cast<std::size_t>(std::max<off_t>(st.st_size, PATH_MAX)) + 1);
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= buf.size()) return ENAMETOOLONG;
    std::string target(buf.data(), static_cast<std::size_t>(n));
    if (target.empty()) return ENOENT;
    if (target.front() == '/') {
      path = std::move(target);
    } else {
      // Relative to the folder that holds the link.
      path = join_path(split_path(path).folder.value_or(""), target);
    }
  }
}

SaveResult save_failure(SaveError e, int err) { return SaveResult{e, os_error_text(err)}; }

// Writes a save's content as it comes, block by block. Each few megabytes
// written are handed to the device at once, without waiting: the save's
// closing fsync then finds most of the file on its way already, instead of
// starting the whole write-back only when the last byte is in.
class StagedWrite {
 public:
  explicit StagedWrite(int fd) : fd_(fd), start_(::lseek(fd, 0, SEEK_CUR)) {}

  int put(std::string_view block) {
    if (int err = write_all(fd_, block)) return err;
    written_ += block.size();
    if (written_ - handed_ >= kWriteBack) hand_over();
    return 0;
  }
  void finish() {
    if (written_ > handed_) hand_over();
  }

 private:
  static constexpr std::size_t kWriteBack = 4u << 20;
  void hand_over() {
    // Only a hint: a system that refuses it still has the fsync.
    if (start_ >= 0) {
      (void)::sync_file_range(fd_, start_ + static_cast<off_t>(handed_), static_cast<off_t>(written_ - handed_),
                              SYNC_FILE_RANGE_WRITE);
    }
    handed_ = written_;
  }
  int fd_;
  off_t start_;
  std::size_t written_ = 0, handed_ = 0;
};

}  // namespace

namespace {

// Closes descriptors on a thread of its own. The last reference to a file
// that a rename has unlinked is what frees its blocks, which for a large file
// takes a while; a save hands that reference here and replies at once.
class Releaser {
 public:
  void release(int fd) {
    std::lock_guard<std::mutex> g(m_);
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
    pending_.push_back(fd);
    wake_.notify_all();
  }

  void drain() {
    std::unique_lock<std::mutex> g(m_);
    done_.wait(g, [&] { return pending_.empty() && !busy_; });
  }

 private:
  void run() {
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
      wake_.wait(g, [&] { return !pending_.empty(); });
      const int fd = pending_.front();
      pending_.pop_front();
      busy_ = true;
      g.unlock();
      ::close(fd);
      g.lock();
      busy_ = false;
      if (pending_.empty()) done_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable wake_, done_;
  std::deque<int> pending_;
  bool busy_ = false;
  bool started_ = false;
};

// Never destroyed: its thread runs until the process ends. A forked child
// has no such thread, and its copy of the locks may be held or waited on by
// threads it does not have, so it starts afresh with one of its own.
std::atomic<Releaser*> g_releaser{nullptr};
[[maybe_unused]] const int g_releaser_fork_reset =
    ::pthread_atfork(nullptr, nullptr, [] { g_releaser.store(nullptr); });

Releaser& releaser() {
  Releaser* r = g_releaser.load();
  if (r) return *r;
  auto* fresh = new Releaser;
  if (g_releaser.compare_exchange_strong(r, fresh)) return *fresh;
  delete fresh;  // another thread was first (the one made here never started its thread)
  return *r;
}

}  // namespace

void wait_for_released_files() { releaser().drain(); }

SaveResult replace_file(const std::string& path, std::string_view head, std::string_view body,
                        const std::optional<std::string>& expected_stamp) {
  return replace_file(
      path, head,
      [body](const std::function<int(std::string_view)>& put) mutable {
        constexpr std::size_t kBlock = 256u << 10;
        while (!body.empty()) {
          const std::size_t n = std::min(body.size(), kBlock);
          if (int err = put(body.substr(0, n))) return err;
          body.remove_prefix(n);
        }
        return 0;
      },
      expected_stamp);
}

SaveResult replace_file(const std::string& path, std::string_view head, const SaveBlocks& body,
                        const std::optional<std::string>& expected_stamp) {
  const PathParts asked = split_path(path);
  if (!asked.folder) return SaveResult{SaveError::NoParent, {}};
  if (!asked.file_name) return SaveResult{SaveError::NoFileName, {}};

  // A link stays a link: the file it points to is the one replaced.
  std::string target = path;
  if (int err = resolve_links(target)) return save_failure(SaveError::Replace, err);
  const PathParts parts = target == path ? asked : split_path(target);
  if (!parts.folder) return SaveResult{SaveError::NoParent, {}};
  if (!parts.file_name) return SaveResult{SaveError::NoFileName, {}};
  const std::string& folder = *parts.folder;
  const std::string name = decode_utf8_lossy(*parts.file_name);

  struct stat old;
  const bool replaces = ::stat(target.c_str(), &old) == 0;
  if (replaces && S_ISDIR(old.st_mode)) return save_failure(SaveError::Replace, EISDIR);
  // A pipe, a device or a socket is never turned into a file.
  if (replaces && !S_ISREG(old.st_mode)) return SaveResult{SaveError::NotRegular, {}};
  if (replaces && no_one_may_write(target, old)) return SaveResult{SaveError::ReadOnly, {}};
  // Whether the file is still the one the caller last saw; asked first here
  // and once more just before the rename.
  auto changed = [&] {
    if (!expected_stamp) return false;
    struct stat now;
    if (::stat(target.c_str(), &now) != 0) return false;
    return file_stamp(status_from(now)) != *expected_stamp;
  };
  if (changed()) return SaveResult{SaveError::Changed, {}};

  if (first_save_here(folder, name)) (void)remove_stale_temp_files(folder, name);

  // Created exclusively and never through a link; a clash gets a new name.
  const long pid = static_cast<long>(::getpid());
  std::uint64_t ns = now_ns();
  std::string temp;
  CreatedFile created;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = join_path(folder, temp_file_name(name, pid, ns));
    created = create_exclusive(temp);
    if (created.error != EEXIST) break;
    ns = std::max(ns + 1, now_ns());
  }
  if (!created.fd.valid()) return save_failure(SaveError::TempFile, created.error);
  UniqueFd fd = std::move(created.fd);

  // Best effort: some file systems keep no permission bits.
  if (replaces) (void)::fchmod(fd.get(), old.st_mode & 0777);

  int err = write_all(fd.get(), head);
  if (!err) {
    StagedWrite staged(fd.get());
    err = body([&staged](std::string_view block) { return staged.put(block); });
    staged.finish();
  }
  if (err < 0) {
    // The content itself failed: the temporary file holds a part of it at most.
    ::unlink(temp.c_str());
    SaveResult failed{SaveError::Content, {}};
    failed.content_error = err;
    return failed;
  }
  if (!err && ::fsync(fd.get()) != 0) err = errno;
  if (int close_err = fd.close(); !err) err = close_err;
  if (err) {
    ::unlink(temp.c_str());
    return save_failure(SaveError::TempFile, err);
  }

  // The file being replaced stays open across the rename, so the rename
  // does not wait for its blocks to be freed; that happens on the releasing
  // thread once the reply is on its way.
  UniqueFd old_file(replaces ? ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1);
  if (changed()) {
    ::unlink(temp.c_str());
    return SaveResult{SaveError::Changed, {}};
  }
  if (int rename_err = rename_temp_over(temp, target)) return save_failure(SaveError::Replace, rename_err);

  // Make the new name durable. The file is already in place, so a folder that
  // cannot be synced does not turn the save into a failure.
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)::fsync(dir.get());
  if (old_file.get() >= 0) releaser().release(old_file.release());
  return {};
}

}  // namespace vt::fileio
