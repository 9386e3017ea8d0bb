// Full-text search over a workspace folder: the Markdown and text files under
// it, bounded in depth, files, size and matches. It never fails: whatever
// cannot be read is left out.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.hpp"

namespace vt {

struct SearchMatch {
  std::int64_t line = 0;  // 1 for the first line
  std::string text;       // trimmed, at most 160 scalar values
};

struct SearchFile {
  std::string path;
  std::string name;
  std::vector<SearchMatch> matches;  // 1 to 20, in file order
};

void to_json(Json& j, const SearchMatch& m);
void to_json(Json& j, const SearchFile& f);

struct SearchLimits {
  int max_depth = 24;
  std::size_t max_results = 300;
  std::size_t max_scanned = 20000;
  std::size_t max_file_bytes = 2 * 1024 * 1024;
  std::size_t max_matches = 20;
  std::size_t shown_scalars = 160;
};

class WorkerPool;

// The matching lines of one file's bytes, as the search finds them (the
// query as the user typed it).
std::vector<SearchMatch> search_file_bytes(std::string_view bytes, const std::string& query, bool case_sensitive);

// The files under root (as the caller spelled it) whose lines contain the
// query, in depth-first order of names compared as bytes. The calling thread
// scans files itself; when `helpers` is given, threads of its general lane
// join in as they come free. Without the argument, the pool the calling
// thread belongs to helps, if any.
std::vector<SearchFile> search_workspace(const std::string& root, const std::string& query, bool case_sensitive);
std::vector<SearchFile> search_workspace(const std::string& root, const std::string& query, bool case_sensitive,
                                         WorkerPool* helpers);

}  // namespace vt
