#include "platform/core/process.hpp"

// What running a program means on every system; the running itself is in
// process_posix.cpp and process_windows.cpp.

namespace vt {

bool passes_whole(const ProcessRequest& r) {
  // The system takes each of these as a C string: a NUL would end it early
  // and the child would be given less than was asked.
  auto whole = [](const std::string& s) { return s.find('\0') == std::string::npos; };
  if (!whole(r.program) || !whole(r.cwd)) return false;
  for (const auto& a : r.args) {
    if (!whole(a)) return false;
  }
  for (const auto& [k, v] : r.env) {
    if (!whole(k) || (v && !whole(*v))) return false;
  }
  return true;
}

std::string windows_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (i) line += ' ';
    bool plain = !a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos;
    if (plain) {
      line += a;
      continue;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : a) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        // Backslashes before a quote are doubled, and the quote escaped.
        line.append(backslashes * 2 + 1, '\\');
        line += '"';
      } else {
        line.append(backslashes, '\\');
        line += c;
      }
      backslashes = 0;
    }
    // Backslashes before the closing quote are doubled.
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace vt
