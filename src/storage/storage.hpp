// The statements over the app database's tables. Each function runs its fixed
// statements with positional parameters on a connection that the caller uses
// exclusively for the length of the call, and enforces the table's retention
// right after each write. Every failure is "数据库操作失败：" and SQLite's text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/command_error.hpp"
#include "lib/json.hpp"

struct sqlite3;

namespace vt::storage {

// Rows kept in `recovery` after each save.
inline constexpr std::int64_t kRecoveryKeep = 20;
// A draft whose content is longer than this many UTF-8 bytes is not stored.
inline constexpr std::size_t kRecoveryMaxContentBytes = 10 * 1024 * 1024;

struct RecentFile {
  std::string path;
  std::string name;
  std::int64_t opened_at = 0;
};

struct RecoveryEntry {
  std::string doc_key;
  std::optional<std::string> path;
  std::string title;
  std::string content;
  std::int64_t updated_at = 0;
};

Status recent_add(sqlite3* db, const std::string& path, const std::string& name, std::int64_t opened_at,
                  std::int64_t limit);
Result<std::vector<RecentFile>> recent_list(sqlite3* db, std::int64_t limit);
Status recent_remove(sqlite3* db, const std::string& path);
Status recent_clear(sqlite3* db);

Status workspace_add(sqlite3* db, const std::string& path, std::int64_t opened_at);
Result<std::vector<std::string>> workspace_list(sqlite3* db);

Result<std::optional<std::string>> pref_get(sqlite3* db, const std::string& key);
Status pref_set(sqlite3* db, const std::string& key, const std::string& value);

// An oversized draft is reported as saved: nothing is written or pruned.
Status recovery_save(sqlite3* db, const std::string& doc_key, const std::optional<std::string>& path,
                     const std::string& title, const std::string& content, std::int64_t updated_at);
Result<std::vector<RecoveryEntry>> recovery_list(sqlite3* db);
Status recovery_delete(sqlite3* db, const std::string& doc_key);

// JSON forms with the bridge's camelCase keys, in record order.
void to_json(Json& j, const RecentFile& r);
void to_json(Json& j, const RecoveryEntry& r);

}  // namespace vt::storage
