// The set-up step: application data folder, app database and its back-up,
// and the start-up argument filter.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "app/app_database.hpp"
#include "app/setup.hpp"
#include "platform/core/regular_file.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using vt::test::TempDir;
using vt::test::write_file;

namespace {

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string tables_of(const fs::path& db) {
  return run("sqlite3 '" + db.string() + "' \"SELECT name FROM sqlite_master WHERE type='table' ORDER BY name\"");
}

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

}  // namespace

TEST(Setup, FirstStartCreatesOwnerOnlyFolderAndDatabaseInWalMode) {
  TempDir home;
  const fs::path data = home / "xdg" / "app.vantorel.desktop";
  setenv("XDG_DATA_HOME", (home / "xdg").c_str(), 1);
  std::ostringstream err;
  auto result = vt::setup_app({"/usr/bin/vantorel"}, err);
  ASSERT_TRUE(std::holds_alternative<vt::SetupResult>(result));
  auto& setup = std::get<vt::SetupResult>(result);
  EXPECT_EQ(setup.data_dir, data);
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(err.str(), "");
  ASSERT_TRUE(setup.state.db && setup.state.pending);
  EXPECT_TRUE(setup.state.pending->paths.empty());
  EXPECT_EQ(tables_of(data / "vantorel.db"), "prefs\nrecent_files\nrecovery\nworkspaces\n");
  EXPECT_EQ(run("sqlite3 '" + (data / "vantorel.db").string() + "' 'PRAGMA journal_mode'"), "wal\n");
  for (const auto& n : names_in(data)) EXPECT_EQ(n.find(".broken-"), std::string::npos) << n;
  // The columns are exactly those of the schema.
  EXPECT_EQ(
      run("sqlite3 '" + (data / "vantorel.db").string() + "' \"SELECT sql FROM sqlite_master WHERE name='recovery'\""),
      "CREATE TABLE recovery (doc_key TEXT PRIMARY KEY, path TEXT, title TEXT NOT NULL, content TEXT NOT NULL, "
      "updated_at INTEGER NOT NULL)\n");
  sqlite3_close(setup.state.db->connection);
  unsetenv("XDG_DATA_HOME");
}

TEST(Setup, ExistingRowsStayAndAMissingTableIsAdded) {
  TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "vantorel.db").c_str(), &db), SQLITE_OK);
  exec(db,
       "CREATE TABLE prefs (key TEXT PRIMARY KEY, value TEXT NOT NULL); INSERT INTO prefs VALUES ('ui', '{}');"
       "CREATE TABLE workspaces (path TEXT PRIMARY KEY, opened_at INTEGER NOT NULL, extra TEXT);");
  sqlite3_close(db);

  std::ostringstream err;
  auto opened = vt::open_or_recover_database(dir.path(), err, 1700000000);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(err.str(), "");
  const auto path = (dir / "vantorel.db").string();
  EXPECT_EQ(run("sqlite3 '" + path + "' \"SELECT value FROM prefs WHERE key='ui'\""), "{}\n");
  EXPECT_EQ(tables_of(dir / "vantorel.db"), "prefs\nrecent_files\nrecovery\nworkspaces\n");
  // A table of the same name with other columns is left as it is.
  EXPECT_NE(run("sqlite3 '" + path + "' \"SELECT sql FROM sqlite_master WHERE name='workspaces'\"").find("extra"),
            std::string::npos);
  sqlite3_close(opened.value()->connection);
}

TEST(Setup, BrokenDatabaseIsMovedAsideWithItsCompanionsAndRecreated) {
  TempDir dir;
  write_file(dir / "vantorel.db", std::string(8192, 'x'));
  write_file(dir / "vantorel.db-wal", "wal");
  write_file(dir / "vantorel.db-shm", "shm");
  std::ostringstream err;
  auto opened = vt::open_or_recover_database(dir.path(), err, 1734000000);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(err.str(),
            "app database unusable (初始化数据库失败：file is not a database); backing it up and recreating\n");
  EXPECT_EQ(vt::test::read_file(dir / "vantorel.db.broken-1734000000"), std::string(8192, 'x'));
  // SQLite removes the companions of the broken file itself when the failed
  // connection closes; whatever is left is moved aside under the same number,
  // so no stale log ever sits beside the fresh database.
  for (const char* companion : {"vantorel.db-wal", "vantorel.db-shm"}) {
    if (fs::exists(dir / (std::string(companion) + ".broken-1734000000"))) continue;
    EXPECT_NE(vt::test::read_file(dir / companion), std::string(companion) == "vantorel.db-wal" ? "wal" : "shm");
  }
  EXPECT_EQ(tables_of(dir / "vantorel.db"), "prefs\nrecent_files\nrecovery\nworkspaces\n");
  sqlite3_close(opened.value()->connection);

  // A second recovery within the same second replaces the first back-up; missing
  // companions are simply not moved.
  fs::remove(dir / "vantorel.db-wal");
  fs::remove(dir / "vantorel.db-shm");
  fs::remove(dir / "vantorel.db-wal.broken-1734000000");
  fs::remove(dir / "vantorel.db-shm.broken-1734000000");
  ASSERT_EQ(names_in(dir.path()), (std::vector<std::string>{"vantorel.db", "vantorel.db.broken-1734000000"}));
  write_file(dir / "vantorel.db",
             "garbage again, long enough to not be a header.............................................");
  std::ostringstream err2;
  auto again = vt::open_or_recover_database(dir.path(), err2, 1734000000);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(vt::test::read_file(dir / "vantorel.db.broken-1734000000").substr(0, 13), "garbage again");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"vantorel.db", "vantorel.db-shm", "vantorel.db-wal",
                                                            "vantorel.db.broken-1734000000"}));
  sqlite3_close(again.value()->connection);
}

TEST(Setup, ALockedDatabaseIsLeftAloneAndStopsStartUp) {
  TempDir dir;
  const auto path = (dir / "vantorel.db").string();
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  exec(holder,
       "PRAGMA journal_mode=DELETE; CREATE TABLE prefs (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
       "INSERT INTO prefs VALUES ('ui', 'kept'); PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;");
  std::ostringstream err;
  auto opened = vt::open_or_recover_database(dir.path(), err, 1734000000);
  EXPECT_FALSE(opened.ok());
  EXPECT_NE(opened.error().message.find("locked"), std::string::npos) << opened.error().message;
  EXPECT_EQ(err.str(), "");
  exec(holder, "COMMIT;");
  sqlite3_close(holder);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"vantorel.db"});
  EXPECT_EQ(run("sqlite3 '" + path + "' \"SELECT value FROM prefs\""), "kept\n");
}

TEST(Setup, DatabaseThatCannotBeOpenedStopsWithoutMovingAnything) {
  TempDir dir;
  fs::create_directory(dir / "vantorel.db");  // a folder where the file should be
  std::ostringstream err;
  auto opened = vt::open_or_recover_database(dir.path(), err, 1);
  ASSERT_FALSE(opened.ok());
  EXPECT_FALSE(opened.error().message.empty());
  EXPECT_TRUE(fs::is_directory(dir / "vantorel.db"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"vantorel.db"});
}

TEST(Setup, SetUpStopsNameTheirStep) {
  TempDir dir;
  write_file(dir / "file", "x");
  setenv("XDG_DATA_HOME", (dir / "file").c_str(), 1);  // the data folder would lie inside a file
  std::ostringstream err;
  auto result = vt::setup_app({"vantorel"}, err);
  unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(std::holds_alternative<vt::StartupStop>(result));
  EXPECT_EQ(std::get<vt::StartupStop>(result).what, "create app data dir");
}

// The Chinese locale as the system offers it, or nothing.
locale_t chinese() { return newlocale(LC_ALL_MASK, "zh_CN.UTF-8", static_cast<locale_t>(nullptr)); }

TEST(SystemErrorText, ChineseWhenTheSystemHasTheLocaleWithoutANumber) {
  locale_t zh = chinese();
  for (int err : {ENOENT, EACCES, EISDIR, ENOSPC, ENOTDIR, EROFS}) {
    const std::string text = vt::os_error_text(err);
    EXPECT_EQ(text.find("os error"), std::string::npos) << text;
    if (zh) {
      EXPECT_EQ(text, strerror_l(err, zh)) << err;
      // glibc has these translated: the text is no longer plain English.
      EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
          << text;
    } else {
      EXPECT_EQ(text, std::generic_category().message(err)) << err;
    }
  }
  // The process's own locale is not touched.
  EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "C");
  if (zh) freelocale(zh);
}

TEST(SystemErrorText, CommandFailuresAndStartUpStopsCarryIt) {
  TempDir dir;
  vt::test::Harness h;
  const vt::Outcome listed = h.call("list_dir", {{"path", (dir / "missing").string()}});
  ASSERT_FALSE(listed.ok);
  const vt::Outcome read = h.call("read_text_file", {{"path", (dir / "missing.md").string()}});
  ASSERT_FALSE(read.ok);
  if (locale_t zh = chinese()) {
    EXPECT_EQ(listed.message(), "读取目录失败：没有那个文件或目录");
    EXPECT_EQ(read.message(), "读取文件失败：没有那个文件或目录");
    freelocale(zh);
  } else {
    EXPECT_EQ(listed.message(), "读取目录失败：No such file or directory");
    EXPECT_EQ(read.message(), "读取文件失败：No such file or directory");
  }
  // A start-up stop names the cause in the same words.
  write_file(dir / "file", "x");
  auto made = vt::create_app_data_dir(dir / "file" / "data");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message, vt::os_error_text(ENOTDIR));
}

TEST(Setup, OnlyExistingMarkdownFilesPassTheArgumentFilter) {
  TempDir dir;
  write_file(dir / "-x.md", "");
  write_file(dir / "notes.txt", "");
  fs::create_directory(dir / "folder.md");
  write_file(dir / "UPPER.MD", "# up");
  write_file(dir / "long.Markdown", "");
  fs::create_symlink(dir / "UPPER.MD", dir / "link.md");
  fs::create_symlink(dir / "folder.md", dir / "dirlink.md");
  const std::string bad_utf8 = (dir / "bad\xff.md").string();
  write_file(bad_utf8, "");

  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  struct Case {
    std::string arg;
    bool passes;
  } cases[] = {
      {"-x.md", false},                        // options are never files
      {(dir / "notes.txt").string(), false},   // not Markdown
      {(dir / "folder.md").string(), false},   // a folder
      {(dir / "missing.md").string(), false},  // does not exist
      {(dir / "UPPER.MD").string(), true},     // letter case of the extension does not matter
      {"long.Markdown", true},                 // relative to the working folder, kept relative
      {(dir / "link.md").string(), true},      // links are followed
      {(dir / "dirlink.md").string(), false},  // ... to a folder
      {bad_utf8, false},                       // not valid UTF-8
  };
  std::vector<std::string> args{(dir / "UPPER.MD").string()};  // the program's own path is never a file
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    args.push_back(c.arg);
    if (c.passes) expected.push_back(c.arg);
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  EXPECT_EQ(vt::filter_markdown_args(rest), expected);

  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  std::ostringstream err;
  auto result = vt::setup_app(args, err);
  unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(std::holds_alternative<vt::SetupResult>(result));
  EXPECT_EQ(std::get<vt::SetupResult>(result).state.pending->paths, expected);
  sqlite3_close(std::get<vt::SetupResult>(result).state.db->connection);
}
