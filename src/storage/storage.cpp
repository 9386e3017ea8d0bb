/*
 * Runs each database operation as one or more short-lived prepared statements over fixed SQL texts
 * with positional parameters. Statement binds parameters by chaining: a failed prepare or bind is
 * kept in its result code and reported by the following run(), next() or ok(). Writers upsert a
 * row and then, only if that succeeded, prune the table to its newest rows. Readers step through
 * the rows and read each column strictly by type, so any row with an unexpected type or invalid
 * UTF-8 fails the whole call. Every failure goes through db_error with SQLite's message.
 */
#include "storage/storage.hpp"

#include <sqlite3.h>

#include <utility>

#include "lib/text.hpp"

namespace vt::storage {

namespace {

// The upsert is keyed on path, so reopening a file refreshes its name and time instead of adding a
// second row.
constexpr const char* kRecentUpsert =
    "INSERT INTO recent_files (path, name, opened_at) VALUES (?1, ?2, ?3)\n"
    "         ON CONFLICT(path) DO UPDATE SET name = excluded.name, opened_at = excluded.opened_at";
// Keeps the ?1 rows with the latest opened_at. A limit of 0 removes every row, and a negative
// limit (no limit in SQLite) keeps them all.
constexpr const char* kRecentPrune =
    "DELETE FROM recent_files WHERE path NOT IN (SELECT path FROM recent_files ORDER BY opened_at DESC LIMIT ?1)";
constexpr const char* kRecentList = "SELECT path, name, opened_at FROM recent_files ORDER BY opened_at DESC LIMIT ?1";
constexpr const char* kRecentRemove = "DELETE FROM recent_files WHERE path = ?1";
constexpr const char* kRecentClear = "DELETE FROM recent_files";
constexpr const char* kWorkspaceUpsert =
    "INSERT INTO workspaces (path, opened_at) VALUES (?1, ?2)\n"
    "         ON CONFLICT(path) DO UPDATE SET opened_at = excluded.opened_at";
// The workspace list has a fixed cap of 20 rather than a caller-given limit; kWorkspaceList below
// relies on this prune to stay short.
constexpr const char* kWorkspacePrune =
    "DELETE FROM workspaces WHERE path NOT IN (SELECT path FROM workspaces ORDER BY opened_at DESC LIMIT 20)";
constexpr const char* kWorkspaceList = "SELECT path FROM workspaces ORDER BY opened_at DESC";
constexpr const char* kPrefGet = "SELECT value FROM prefs WHERE key = ?1";
constexpr const char* kPrefUpsert =
    "INSERT INTO prefs (key, value) VALUES (?1, ?2)\n"
    "         ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr const char* kRecoveryUpsert =
    "INSERT INTO recovery (doc_key, path, title, content, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)\n"
    "         ON CONFLICT(doc_key) DO UPDATE SET path = excluded.path, title = excluded.title,\n"
    "             content = excluded.content, updated_at = excluded.updated_at";
// ?1 is bound to kRecoveryKeep after every save.
constexpr const char* kRecoveryPrune =
    "DELETE FROM recovery WHERE doc_key NOT IN (SELECT doc_key FROM recovery ORDER BY updated_at DESC LIMIT ?1)";
constexpr const char* kRecoveryList =
    "SELECT doc_key, path, title, content, updated_at FROM recovery ORDER BY updated_at DESC";
constexpr const char* kRecoveryDelete = "DELETE FROM recovery WHERE doc_key = ?1";

// Every storage failure carries the same Chinese prefix followed by the detail text.
CommandError db_error(std::string text) { return fail("数据库操作失败：" + std::move(text)); }

// Names a column's storage class for the type-failure message; any value not listed, SQLITE_NULL
// included, reads as "Null".
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

// One prepared statement, finalised when it goes out of scope. Nothing is
// cached between calls.
class Statement {
 public:
  // The prepare result is kept in rc_ instead of being checked here, so binders can be chained. On
  // failure stmt_ stays null, and finalising a null statement does nothing in SQLite.
  Statement(sqlite3* db, const char* sql) : db_(db) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // rc_ also holds the last step's result, so ROW and DONE count as success alongside OK.
  bool ok() const { return rc_ == SQLITE_OK || rc_ == SQLITE_ROW || rc_ == SQLITE_DONE; }
  CommandError error() const { return db_error(sqlite3_errmsg(db_)); }

  // Binds only while rc_ is still OK, so the first failure sticks and later binds are skipped.
  // With SQLITE_STATIC the bytes are not copied, so value must stay alive until the statement is
  // stepped.
  Statement& text(int index, const std::string& value) {
    if (rc_ == SQLITE_OK)
      rc_ = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
    return *this;
  }
  Statement& integer(int index, std::int64_t value) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Statement& null(int index) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_null(stmt_, index);
    return *this;
  }

  // Runs a statement that returns no rows.
  Status run() {
    // Steps past any rows to DONE, so a statement that happens to return rows still runs to
    // completion. Any other final code is a failure.
    if (rc_ != SQLITE_OK) return error();
    rc_ = sqlite3_step(stmt_);
    while (rc_ == SQLITE_ROW) rc_ = sqlite3_step(stmt_);
    if (rc_ != SQLITE_DONE) return error();
    return done();
  }

  // Steps to the next row: true for a row, false at the end or on failure
  // (then ok() is false).
  bool next() {
    // Returns false without stepping once prepare or bind failed or the rows are exhausted (rc_ is
    // then DONE), so a finished statement is never stepped again.
    if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW) return false;
    rc_ = sqlite3_step(stmt_);
    return rc_ == SQLITE_ROW;
  }

  // Column readers: a value of another type than asked is a failure, never
  // converted, so a row is read whole or the list fails.
  std::optional<std::string> text_column(int i, std::string* failure) const {
    int type = sqlite3_column_type(stmt_, i);
    if (type != SQLITE_TEXT) {
      *failure = column_type_failure(i, type);
      return std::nullopt;
    }
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    // The length comes from column_bytes, so embedded NUL bytes are kept, and a null pointer for
    // an empty value becomes "".
    std::string value(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
    if (!is_valid_utf8(value)) {
      *failure = "Invalid UTF-8 text at column " + std::to_string(i) + " (" + sqlite3_column_name(stmt_, i) + ")";
      return std::nullopt;
    }
    return value;
  }
  bool is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  std::optional<std::int64_t> int_column(int i, std::string* failure) const {
    int type = sqlite3_column_type(stmt_, i);
    if (type != SQLITE_INTEGER) {
      *failure = column_type_failure(i, type);
      return std::nullopt;
    }
    return sqlite3_column_int64(stmt_, i);
  }

 private:
  // For example, an integer in the name column gives "Invalid column type Integer at index: 1,
  // name: name".
  std::string column_type_failure(int i, int type) const {
    return std::string("Invalid column type ") + type_name(type) + " at index: " + std::to_string(i) +
           ", name: " + sqlite3_column_name(stmt_, i);
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_;
};

}  // namespace

Status recent_add(sqlite3* db, const std::string& path, const std::string& name, std::int64_t opened_at,
                  std::int64_t limit) {
  // The prune runs only after the upsert succeeds; a failed upsert is returned as it stands.
  if (auto up = Statement(db, kRecentUpsert).text(1, path).text(2, name).integer(3, opened_at).run(); !up) return up;
  return Statement(db, kRecentPrune).integer(1, limit).run();
}

Result<std::vector<RecentFile>> recent_list(sqlite3* db, std::int64_t limit) {
  Statement st(db, kRecentList);
  st.integer(1, limit);
  std::vector<RecentFile> out;
  std::string failure;
  // A prepare or bind failure makes next() return false at once; the ok() check below then reports
  // it rather than returning an empty list.
  while (st.next()) {
    auto path = st.text_column(0, &failure);
    if (!path) return db_error(failure);
    auto name = st.text_column(1, &failure);
    if (!name) return db_error(failure);
    auto at = st.int_column(2, &failure);
    if (!at) return db_error(failure);
    out.push_back({std::move(*path), std::move(*name), *at});
  }
  // Distinguishes the normal end of the rows (DONE) from a failed step.
  if (!st.ok()) return st.error();
  return out;
}

Status recent_remove(sqlite3* db, const std::string& path) { return Statement(db, kRecentRemove).text(1, path).run(); }

Status recent_clear(sqlite3* db) { return Statement(db, kRecentClear).run(); }

Status workspace_add(sqlite3* db, const std::string& path, std::int64_t opened_at) {
  if (auto up = Statement(db, kWorkspaceUpsert).text(1, path).integer(2, opened_at).run(); !up) return up;
  return Statement(db, kWorkspacePrune).run();
}

Result<std::vector<std::string>> workspace_list(sqlite3* db) {
  Statement st(db, kWorkspaceList);
  std::vector<std::string> out;
  std::string failure;
  while (st.next()) {
    auto path = st.text_column(0, &failure);
    if (!path) return db_error(failure);
    out.push_back(std::move(*path));
  }
  if (!st.ok()) return st.error();
  return out;
}

// A missing key is an empty optional, not an error, while a stored value that is not text fails.
Result<std::optional<std::string>> pref_get(sqlite3* db, const std::string& key) {
  Statement st(db, kPrefGet);
  st.text(1, key);
  if (!st.next()) {
    if (!st.ok()) return st.error();
    return std::optional<std::string>();
  }
  std::string failure;
  auto value = st.text_column(0, &failure);
  if (!value) return db_error(failure);
  return std::optional<std::string>(std::move(*value));
}

Status pref_set(sqlite3* db, const std::string& key, const std::string& value) {
  return Statement(db, kPrefUpsert).text(1, key).text(2, value).run();
}

Status recovery_save(sqlite3* db, const std::string& doc_key, const std::optional<std::string>& path,
                     const std::string& title, const std::string& content, std::int64_t updated_at) {
  // The size is compared in bytes, and only a larger value is skipped: exactly 10485760 bytes is
  // still stored. A skipped draft leaves the existing rows as they are.
  if (content.size() > kRecoveryMaxContentBytes) return done();
  Statement up(db, kRecoveryUpsert);
  up.text(1, doc_key);
  // A draft without a path is stored as SQL NULL, which recovery_list reads back as an empty
  // optional.
  if (path) {
    up.text(2, *path);
  } else {
    up.null(2);
  }
  up.text(3, title).text(4, content).integer(5, updated_at);
  if (auto r = up.run(); !r) return r;
  return Statement(db, kRecoveryPrune).integer(1, kRecoveryKeep).run();
}

Result<std::vector<RecoveryEntry>> recovery_list(sqlite3* db) {
  Statement st(db, kRecoveryList);
  std::vector<RecoveryEntry> out;
  std::string failure;
  while (st.next()) {
    RecoveryEntry e;
    auto key = st.text_column(0, &failure);
    if (!key) return db_error(failure);
    e.doc_key = std::move(*key);
    // A NULL path leaves e.path empty; any other non-text value fails the whole list.
    if (!st.is_null(1)) {
      auto path = st.text_column(1, &failure);
      if (!path) return db_error(failure);
      e.path = std::move(*path);
    }
    auto title = st.text_column(2, &failure);
    if (!title) return db_error(failure);
    e.title = std::move(*title);
    auto content = st.text_column(3, &failure);
    if (!content) return db_error(failure);
    e.content = std::move(*content);
    auto at = st.int_column(4, &failure);
    if (!at) return db_error(failure);
    e.updated_at = *at;
    out.push_back(std::move(e));
  }
  if (!st.ok()) return st.error();
  return out;
}

Status recovery_delete(sqlite3* db, const std::string& doc_key) {
  return Statement(db, kRecoveryDelete).text(1, doc_key).run();
}

void to_json(Json& j, const RecentFile& r) {
  j = Json::object();
  j["path"] = r.path;
  j["name"] = r.name;
  j["openedAt"] = r.opened_at;
}

void to_json(Json& j, const RecoveryEntry& r) {
  j = Json::object();
  j["docKey"] = r.doc_key;
  // An absent path becomes JSON null rather than a missing key.
  j["path"] = r.path ? Json(*r.path) : Json(nullptr);
  j["title"] = r.title;
  j["content"] = r.content;
  j["updatedAt"] = r.updated_at;
}

}  // namespace vt::storage
