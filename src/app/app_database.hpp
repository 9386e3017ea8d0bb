// Opening the app database and creating its schema.
#pragma once
#include <string>

struct sqlite3;

namespace vt {

struct OpenedDatabase {
  sqlite3* connection = nullptr;  // set on success
  std::string error;              // failure text otherwise
  int code = 0;                   // SQLite's primary result code of the failure
  bool ok() const { return connection != nullptr; }
  // SQLite said the file is not a database or is damaged: only such a file
  // may be moved aside and recreated.
  bool file_is_broken() const;
};

OpenedDatabase open_app_database(const std::string& path);

}  // namespace vt
