/*
 * Opens the app database with SQLite, asks for write-ahead logging and creates the four tables if
 * they are missing. The result carries either the connection or the failure text with SQLite's
 * primary code, which the caller checks with file_is_broken before it may replace the file.
 */
#include "app/app_database.hpp"

#include <sqlite3.h>

namespace vt {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS recent_files (path TEXT PRIMARY KEY, name TEXT NOT NULL, opened_at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS workspaces (path TEXT PRIMARY KEY, opened_at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS recovery (doc_key TEXT PRIMARY KEY, path TEXT, title TEXT NOT NULL, "
    "content TEXT NOT NULL, updated_at INTEGER NOT NULL);";

// sqlite3_open_v2 can return a handle even when it fails, so any handle is closed here. Masking
// with 0xff keeps only the primary code: an extended corruption code such as 267 becomes 11,
// SQLITE_CORRUPT.
OpenedDatabase failure(sqlite3* db, int rc, std::string text) {
  if (db) sqlite3_close_v2(db);
  OpenedDatabase out;
  out.error = std::move(text);
  out.code = rc & 0xff;
  return out;
}

}  // namespace

bool OpenedDatabase::file_is_broken() const { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT; }

OpenedDatabase open_app_database(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // Without a handle there is no connection message, so the text comes from the code alone.
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return failure(db, rc, text);
  }
  sqlite3_busy_timeout(db, 5000);

  // Write-ahead logging where the medium allows it; the reported mode is not
  // used and a failure leaves the database in its current mode.
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode = WAL", -1, &stmt, nullptr) == SQLITE_OK) {
    if (sqlite3_step(stmt) == SQLITE_ROW) (void)sqlite3_column_text(stmt, 0);
  }
  sqlite3_finalize(stmt);

  rc = sqlite3_busy_timeout(db, 3000);
  if (rc != SQLITE_OK) return failure(db, rc, sqlite3_errmsg(db));

  char* err = nullptr;
  // Every statement uses IF NOT EXISTS, so running the schema on an existing database leaves its
  // tables and rows as they are.
  rc = sqlite3_exec(db, kSchema, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string text = std::string("初始化数据库失败：") + (err ? err : sqlite3_errstr(rc));
    sqlite3_free(err);
    return failure(db, sqlite3_extended_errcode(db), text);
  }
  OpenedDatabase out;
  out.connection = db;
  return out;
}

}  // namespace vt
