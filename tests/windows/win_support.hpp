// Helpers of the Windows tests: the probe program, temporary folders and
// reading the registry back.
#pragma once
#include <windows.h>

#include <optional>
#include <string>

namespace vt::wintest {

// The full path of the probe program built next to the test program.
std::string probe_path();

// A new empty folder under the system's temporary folder, removed with all
// it holds when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // UTF-8, no trailing separator.
  const std::string& path() const { return path_; }
  std::string join(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

// Writes bytes to a new or existing file; true on success.
bool write_file(const std::string& path, const std::string& bytes);
// Whether anything exists under the name.
bool exists(const std::string& path);
// The whole file, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// A REG_SZ value under HKEY_CURRENT_USER read with the registry API; an empty
// value name reads the key's default value. nullopt when absent or not REG_SZ.
std::optional<std::string> read_user_string(const std::string& key, const std::string& value);
bool user_key_exists(const std::string& key);

}  // namespace vt::wintest
