/*
 * Checks the descriptor and file helpers against real kernel objects: /dev/null, pipes, temporary
 * folders, /dev/full, a forked child with a file size limit, and the running test binary. UniqueFd
 * owns every descriptor the tests open, so each test closes what it opened even when an assertion
 * returns early. create_exclusive, write_all and rename_temp_over report failures as errno values,
 * 0 meaning success, and the tests compare those numbers directly. Each test builds its own
 * TempDir, so no test depends on another or on the order they run in.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/os_files.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;

namespace vt {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// fcntl with F_GETFD fails with EBADF on a number that is not an open descriptor, so this tells an
// open descriptor from a closed one without changing it.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesWhatItOwnsAndHandsOverOnMove) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    // After both moves only c owns raw, so raw stays open until the end of the block and is closed
    // once, when c is destroyed.
    UniqueFd a(raw);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), raw);
    UniqueFd c;
    c = std::move(b);
    EXPECT_FALSE(b.valid());
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  // reset closes the old descriptor; release gives it up untouched.
  const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  {
    UniqueFd fd(first);
    fd.reset(second);
    EXPECT_FALSE(is_open(first));
    // release hands back second without closing it, which is why it is still open below and owner
    // can take it over.
    EXPECT_EQ(fd.release(), second);
    EXPECT_FALSE(fd.valid());
  }
  EXPECT_TRUE(is_open(second));
  UniqueFd owner(second);
  EXPECT_EQ(owner.close(), 0);
  EXPECT_FALSE(is_open(second));
  // Closing an empty UniqueFd is expected to do nothing and still report 0.
  EXPECT_EQ(owner.close(), 0);  // nothing left to close
}

TEST(CreateExclusive, MakesOnlyANameThatIsFree) {
  TempDir dir;
  write_file(dir / "taken.txt", "old");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "absent.txt", dir / "dangling");
  fs::create_symlink(dir / "taken.txt", dir / "to-taken");

  struct Case {
    const char* name;
    int error;
  } cases[] = {
      {"new.txt", 0},       {"taken.txt", EEXIST}, {"folder", EEXIST},
      {"dangling", EEXIST}, {"to-taken", EEXIST},  {"missing/new.txt", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CreatedFile created = create_exclusive((dir / c.name).string());
    EXPECT_EQ(created.error, c.error);
    EXPECT_EQ(created.fd.valid(), c.error == 0);
  }
  EXPECT_EQ(read_file(dir / "new.txt"), "");
  EXPECT_EQ(read_file(dir / "taken.txt"), "old");
  // A dangling link never brings its target into being.
  EXPECT_FALSE(fs::exists(dir / "absent.txt"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
}

TEST(CreateExclusive, OfManyCreatorsOfOneNameExactlyOneWins) {
  TempDir dir;
  const std::string path = (dir / "race.txt").string();
  constexpr int kThreads = 16;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  // Starting at -1, which is neither 0 nor EEXIST, makes a thread that never stored its result
  // fail the checks below.
  std::vector<int> errors(kThreads, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Each thread counts itself ready and spins until go is set, so all sixteen create_exclusive
      // calls start at nearly the same moment.
      ++ready;
      while (!go) std::this_thread::yield();
      CreatedFile created = create_exclusive(path);
      if (created.fd.valid()) {
        EXPECT_EQ(write_all(created.fd.get(), std::to_string(i)), 0);
      }
      errors[i] = created.error;
    });
  }
  while (ready < kThreads) std::this_thread::yield();
  go = true;
  for (auto& t : threads) t.join();
  int winner = -1;
  for (int i = 0; i < kThreads; ++i) {
    if (errors[i] == 0) {
      EXPECT_EQ(winner, -1) << "two creators got the same name";
      winner = i;
    } else {
      EXPECT_EQ(errors[i], EEXIST);
    }
  }
  ASSERT_NE(winner, -1);
  // Only the thread that created the file writes to it, so the file holds exactly that thread's
  // index.
  EXPECT_EQ(read_file(path), std::to_string(winner));
}

TEST(WriteAll, DeliversEveryByteInOrderThroughAPipe) {
  // Far more than a pipe holds, so the writer waits on the reader many times.
  std::string bytes(4u << 20, '\0');
  // Each byte depends on its position, so a lost, repeated or reordered chunk changes the
  // comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4099);
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  UniqueFd read_end(p[0]), write_end(p[1]);
  std::string got;
  std::thread reader([&] {
    char buf[8192];
    ssize_t n;
    while ((n = ::read(read_end.get(), buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  });
  const int err = write_all(write_end.get(), bytes);
  // Closing the write end makes the reader's read return 0, ending its loop; without this the join
  // would wait forever.
  write_end.reset();
  reader.join();
  EXPECT_EQ(err, 0);
  EXPECT_EQ(got.size(), bytes.size());
  // EXPECT_TRUE instead of EXPECT_EQ keeps a failure from printing both 4 MiB strings.
  EXPECT_TRUE(got == bytes);
}

TEST(WriteAll, ReportsTheErrorOfTheWriteThatFailed) {
  TempDir dir;
  write_file(dir / "ro.txt", "x");
  UniqueFd read_only(::open((dir / "ro.txt").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(read_only.valid());
  EXPECT_EQ(write_all(read_only.get(), "data"), EBADF);

  // A write to /dev/full fails with ENOSPC; the check runs only where that device exists and can
  // be opened for writing.
  if (::access("/dev/full", W_OK) == 0) {
    UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.valid());
    EXPECT_EQ(write_all(full.get(), "data"), ENOSPC);
  }
  // Nothing to write is no write at all, even to a descriptor that cannot take one.
  EXPECT_EQ(write_all(read_only.get(), ""), 0);
}

TEST(WriteAll, GoesOnAfterAShortWriteUntilTheSystemRefuses) {
  // A file size limit makes the first write short and the next one fail:
  // every byte the system took is in the file and the refusal is reported.
  TempDir dir;
  const std::string path = (dir / "limited.bin").string();
  // Forking keeps the file size limit and the ignored signal in the child, away from the test
  // process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
    CreatedFile created = create_exclusive(path);
    if (!created.fd.valid()) ::_exit(101);
    ::_exit(write_all(created.fd.get(), std::string(5000, 'a')) == EFBIG ? 0 : 102);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(path), std::string(1000, 'a'));
}

TEST(RenameTempOver, ReplacesTheTargetOrLeavesItAndRemovesTheTemp) {
  TempDir dir;
  write_file(dir / ".doc.tmp", "new");
  write_file(dir / "doc.md", "old");
  EXPECT_EQ(rename_temp_over((dir / ".doc.tmp").string(), (dir / "doc.md").string()), 0);
  EXPECT_EQ(read_file(dir / "doc.md"), "new");
  EXPECT_FALSE(fs::exists(dir / ".doc.tmp"));

  // A folder in the way is not replaced; the temporary file does not linger.
  fs::create_directory(dir / "folder");
  write_file(dir / "folder" / "inside.md", "kept");
  write_file(dir / ".folder.tmp", "new");
  // Renaming a file over a directory fails with EISDIR, and the temporary file is still expected
  // to be gone.
  EXPECT_EQ(rename_temp_over((dir / ".folder.tmp").string(), (dir / "folder").string()), EISDIR);
  EXPECT_FALSE(fs::exists(dir / ".folder.tmp"));
  EXPECT_EQ(read_file(dir / "folder" / "inside.md"), "kept");
}

TEST(OwnProgramPath, NamesThisProgramsFileFromAnyWorkingFolder) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const OwnProgram here = own_program_path();
  // The old working folder is restored before any assertion, so a failure cannot leave the process
  // inside a folder TempDir later removes.
  fs::current_path(before);
  ASSERT_TRUE(here.failure.empty()) << here.failure;
  const fs::path path(here.path);
  EXPECT_TRUE(path.is_absolute()) << here.path;
  EXPECT_EQ(path.filename(), "host_tests");
  EXPECT_TRUE(fs::is_regular_file(path)) << here.path;
}

TEST(OsErrorText, IsTheSystemsTextWithoutANumber) {
  for (int err : {ENOENT, EACCES, EEXIST, EISDIR}) {
    SCOPED_TRACE(err);
    const std::string text = os_error_text(err);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("os error"), std::string::npos);
    // The text must not carry the error's number, such as 2 for ENOENT.
    EXPECT_EQ(text.find(std::to_string(err)), std::string::npos);
  }
  EXPECT_NE(os_error_text(ENOENT), os_error_text(EACCES));
}

}  // namespace
}  // namespace vt
