// The database commands against a real SQLite file, with what lands in the
// file cross-checked by the sqlite3 program.
#include <glib.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "app/app_database.hpp"
#include "support/test_support.hpp"

using vt::Json;
using vt::test::Harness;
using vt::test::TempDir;

namespace {

// Runs the sqlite3 program on the file and returns what it prints.
std::string sqlite_cli(const std::filesystem::path& db, const std::string& sql) {
  // The SQL goes to sqlite3 as a single argv entry, so no shell parses or quotes it. The program
  // is looked up on PATH through G_SPAWN_SEARCH_PATH.
  std::vector<std::string> args{"sqlite3", "-batch", db.string(), sql};
  std::vector<char*> argv;
  // These pointers point into args, so args must stay alive and unchanged until g_spawn_sync
  // returns. The null pointer pushed next ends the list that g_spawn_sync reads.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  bool ran =
      g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error);
  // When the spawn itself fails there is no output, so the GError's message is returned instead.
  // The output is copied into text before it is freed below.
  std::string text = ran ? out : error->message;
  // A spawn failure or a non-zero exit fails the test and reports the SQL and anything sqlite3
  // wrote to stderr. The text is still returned, so the caller's own comparison reports as well.
  EXPECT_TRUE(ran && g_spawn_check_wait_status(status, nullptr)) << sql << ": " << (err ? err : "");
  g_free(out);
  g_free(err);
  if (error) g_error_free(error);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Each test gets a fresh database file in its own temporary directory. The app's own code opens
// it, and the connection becomes the harness's managed database state.
class Database : public ::testing::Test {
 protected:
  void SetUp() override {
    // dir is declared before h, so it already exists when file() names the database inside it.
    auto opened = vt::open_app_database(file().string());
    ASSERT_TRUE(opened.ok()) << opened.error;
    h.state.db = std::make_shared<vt::DbState>();
    // The harness state only holds the raw connection; TearDown closes it.
    h.state.db->connection = opened.connection;
  }
  void TearDown() override { sqlite3_close_v2(h.state.db->connection); }

  std::filesystem::path file() const { return dir / "vantorel.db"; }
  std::string cli(const std::string& sql) const { return sqlite_cli(file(), sql); }
  // Runs one command through the harness and expects it to succeed. On a failure the test is
  // marked failed but the value is still returned, so the later checks still run and report.
  Json ok(const std::string& name, Json args = Json::object()) {
    auto out = h.call(name, std::move(args));
    EXPECT_TRUE(out.ok) << name << ": " << out.value.dump();
    return out.value;
  }

  TempDir dir;
  Harness h;
};

// Adds 31 files with openedAt 1001 to 1031. Keeping thirty drops the oldest, /n/1.md at 1001, so
// the lowest time left in the file is 1002.
TEST_F(Database, RecentFilesKeepTheThirtyNewestAndUpsertMovesARow) {
  for (int i = 1; i <= 31; ++i) {
    ok("db_recent_add",
       {{"path", "/n/" + std::to_string(i) + ".md"}, {"name", std::to_string(i) + ".md"}, {"openedAt", 1000 + i}});
  }
  Json list = ok("db_recent_list");
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(list.front().dump(), R"({"path":"/n/31.md","name":"31.md","openedAt":1031})");
  EXPECT_EQ(list.back()["path"], "/n/2.md");
  EXPECT_EQ(cli("SELECT count(*), min(opened_at) FROM recent_files"), "30|1002");
  EXPECT_EQ(cli("SELECT count(*) FROM recent_files WHERE path = '/n/1.md'"), "0");

  // An existing path takes the new name and the older time: it moves down,
  // the count stays, and the row keeps its key.
  ok("db_recent_add", {{"path", "/n/31.md"}, {"name", "renamed"}, {"openedAt", 1}});
  // With openedAt 1 the renamed row is now the oldest of the thirty, so it comes last in the list.
  list = ok("db_recent_list");
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(list.back().dump(), R"({"path":"/n/31.md","name":"renamed","openedAt":1})");
  EXPECT_EQ(cli("SELECT name, opened_at FROM recent_files WHERE path = '/n/31.md'"), "renamed|1");

  // Paths are not normalised: two spellings are two rows.
  ok("db_recent_add", {{"path", "/N/5.md"}, {"name", "x"}, {"openedAt", 5000}});
  // Both /n/5.md and /N/5.md match the lower-cased comparison, so two rows are counted.
  EXPECT_EQ(cli("SELECT count(*) FROM recent_files WHERE lower(path) = '/n/5.md'"), "2");

  ok("db_recent_remove", {{"path", "/n/30.md"}});
  ok("db_recent_remove", {{"path", "/never/there.md"}});
  // The new /N/5.md row made thirty-one, so the oldest, /n/31.md at 1, was dropped and thirty
  // remained. Removing /n/30.md leaves 29. Removing a path that was never stored succeeds and
  // changes nothing.
  EXPECT_EQ(cli("SELECT count(*) FROM recent_files"), "29");

  ok("db_workspace_add", {{"path", "/w"}, {"openedAt", 1}});
  ok("db_pref_set", {{"key", "ui"}, {"value", "{}"}});
  // Clearing recent files answers null and leaves the one workspace row and the one preference row
  // in place.
  EXPECT_TRUE(ok("db_recent_clear").is_null());
  EXPECT_EQ(ok("db_recent_list"), Json::array());
  EXPECT_EQ(cli("SELECT (SELECT count(*) FROM recent_files), (SELECT count(*) FROM workspaces), "
                "(SELECT count(*) FROM prefs)"),
            "0|1|1");
}

// Paths /w1 to /w25 get openedAt 1 to 25, so only /w6 to /w25 remain. Re-adding /w25 at 0 adds no
// row but makes it the oldest, so it is listed last.
TEST_F(Database, WorkspacesKeepTwentyNewestFirst) {
  for (int i = 1; i <= 25; ++i) ok("db_workspace_add", {{"path", "/w" + std::to_string(i)}, {"openedAt", i}});
  ok("db_workspace_add", {{"path", "/w25"}, {"openedAt", 0}});  // upsert moves it back
  Json list = ok("db_workspace_list");
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list[0], "/w24");
  EXPECT_EQ(list[19], "/w25");
  // Reading the table directly shows exactly these twenty rows, so the limit trims the stored
  // rows, not just the list.
  EXPECT_EQ(cli("SELECT group_concat(path, ',') FROM (SELECT path FROM workspaces ORDER BY opened_at DESC)"),
            "/w24,/w23,/w22,/w21,/w20,/w19,/w18,/w17,/w16,/w15,/w14,/w13,/w12,/w11,/w10,/w9,/w8,/w7,/w6,/w25");
}

TEST_F(Database, PreferencesReadNullThenTheStoredValue) {
  EXPECT_TRUE(ok("db_pref_get", {{"key", "ui"}}).is_null());
  ok("db_pref_set", {{"key", "ui"}, {"value", R"({"theme":"paper"})"}});
  ok("db_pref_set", {{"key", "ui"}, {"value", "中文 \"quoted\""}});
  // The second set overwrites the first: there is one row, holding the later value byte for byte.
  EXPECT_EQ(ok("db_pref_get", {{"key", "ui"}}), "中文 \"quoted\"");
  EXPECT_EQ(cli("SELECT count(*), value FROM prefs"), "1|中文 \"quoted\"");
  // Keys are data, never SQL.
  ok("db_pref_set", {{"key", "x'); DROP TABLE prefs; --"}, {"value", "v"}});
  // The odd key became a second row, and the prefs table still exists.
  EXPECT_EQ(cli("SELECT count(*) FROM prefs"), "2");
}

TEST_F(Database, RecoveryDraftsSizeLimitNullPathAndRetention) {
  // kLimit is 10 MiB, that is 10 × 1024 × 1024 bytes. A draft of exactly that many bytes is
  // stored.
  constexpr std::size_t kLimit = 10485760;
  auto save = [&](const std::string& key, Json path, const std::string& content, std::int64_t at) {
    return ok(
        "db_recovery_save",
        {{"docKey", key}, {"path", std::move(path)}, {"title", "t-" + key}, {"content", content}, {"updatedAt", at}});
  };
  struct Case {
    const char* key;
    std::string content;
    bool stored;
  };
  std::string three_byte;
  for (int i = 0; i < 3495254; ++i) three_byte += "中";  // 10,485,762 bytes, fewer characters than the limit
  const std::vector<Case> cases{
      {"exact", std::string(kLimit, 'a'), true},
      {"one-over", std::string(kLimit + 1, 'a'), false},
      {"wide", three_byte, false},
  };
  for (const auto& c : cases) {
    // A refused oversized draft still answers null, so the caller gets no error. Only the file
    // shows whether the draft was stored.
    EXPECT_TRUE(save(c.key, nullptr, c.content, 10).is_null()) << c.key;
    EXPECT_EQ(cli(std::string("SELECT count(*) FROM recovery WHERE doc_key = '") + c.key + "'"), c.stored ? "1" : "0")
        << c.key;
  }
  // Casting to BLOB makes length count bytes rather than characters. A null path argument is
  // stored as SQL NULL.
  EXPECT_EQ(cli("SELECT length(CAST(content AS BLOB)), path IS NULL FROM recovery WHERE doc_key = 'exact'"),
            "10485760|1");
  // An oversized save leaves the stored draft under its key as it was.
  save("exact", "/a.md", std::string(kLimit + 1, 'b'), 11);
  // After the refused save the row still has 'a' content, time 10 and a null path.
  EXPECT_EQ(cli("SELECT substr(content, 1, 1), updated_at, path IS NULL FROM recovery WHERE doc_key = 'exact'"),
            "a|10|1");

  // An upsert replaces every column; a missing path counts as null.
  save("k", "/doc.md", "first", 20);
  // This save has no path key at all, and the row's path becomes NULL.
  ok("db_recovery_save", {{"docKey", "k"}, {"title", "second"}, {"content", "second body"}, {"updatedAt", 21}});
  EXPECT_EQ(cli("SELECT path IS NULL, title, content, updated_at FROM recovery WHERE doc_key = 'k'"),
            "1|second|second body|21");

  // Drafts at updatedAt 100 to 119 are all newer than 'exact' at 10 and 'k' at 21. Keeping twenty
  // therefore drops both of those.
  for (int i = 0; i < 20; ++i) save("d" + std::to_string(i), "/d" + std::to_string(i), "x", 100 + i);
  Json list = ok("db_recovery_list");
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list[0].dump(), R"({"docKey":"d19","path":"/d19","title":"t-d19","content":"x","updatedAt":119})");
  EXPECT_EQ(cli("SELECT count(*) FROM recovery WHERE doc_key IN ('exact', 'k')"), "0");

  ok("db_recovery_delete", {{"docKey", "d0"}});
  ok("db_recovery_delete", {{"docKey", "missing"}});
  // Deleting d0 leaves 19 rows. Deleting a key that was never saved succeeds and changes nothing.
  EXPECT_EQ(cli("SELECT count(*) FROM recovery"), "19");
  // This brings the count back to twenty, so nothing is trimmed. At 500 the untitled draft is the
  // newest and comes first, with its path as JSON null.
  save("n", nullptr, "untitled", 500);
  EXPECT_EQ(ok("db_recovery_list")[0].dump(),
            R"({"docKey":"n","path":null,"title":"t-n","content":"untitled","updatedAt":500})");
}

TEST_F(Database, AValueOfTheWrongTypeFailsTheWholeList) {
  ok("db_recovery_save", {{"docKey", "good"}, {"path", nullptr}, {"title", "t"}, {"content", "c"}, {"updatedAt", 2}});
  // sqlite3 writes a blob into a column that is read as text. One bad row makes the whole list
  // fail rather than being skipped.
  cli("INSERT INTO recovery VALUES ('bad', NULL, X'00ff', 'c', 1)");
  auto out = h.call("db_recovery_list");
  ASSERT_FALSE(out.ok);
  // rfind at position 0 only checks that the message starts with the database failure prefix.
  EXPECT_EQ(out.message().rfind("数据库操作失败：", 0), 0u) << out.message();

  // A text time in the opened_at column fails the recent list in the same way.
  cli("INSERT INTO recent_files VALUES ('/r.md', 'r', 'yesterday')");
  out = h.call("db_recent_list");
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.message().rfind("数据库操作失败：", 0), 0u) << out.message();
}

TEST_F(Database, ALockHeldByAnotherConnectionEndsInTheDatabaseMessage) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
  // A second connection's exclusive transaction locks the file, so the command cannot get its
  // write lock.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto out = h.call("db_pref_set", {{"key", "k"}, {"value", "v"}});
  // The lock is released before any ASSERT can return early, so TearDown and the retry below are
  // not blocked.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.message(), "数据库操作失败：database is locked");
  // The connection still serves the next command.
  ok("db_pref_set", {{"key", "k"}, {"value", "v"}});
  // The retry's value reads back, so the failed attempt left the connection usable.
  EXPECT_EQ(ok("db_pref_get", {{"key", "k"}}), "v");
}

}  // namespace
