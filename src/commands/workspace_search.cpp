#include "commands/workspace_search.hpp"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <unordered_set>

#include "lib/regular_file.hpp"
#include "lib/text.hpp"
#include "platform/core/fs_ops.hpp"

namespace vt {

void to_json(Json& j, const SearchMatch& m) {
  j = Json::object();
  j["line"] = m.line;
  j["text"] = m.text;
}

void to_json(Json& j, const SearchFile& f) {
  j = Json::object();
  j["path"] = f.path;
  j["name"] = f.name;
  j["matches"] = f.matches;
}

namespace {

const SearchLimits kLimits;

struct Candidate {
  std::string path;  // as joined from the caller's root
  std::string name;
};

std::string canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out = resolved;
  ::free(resolved);
  return out;
}

bool at_or_under(const std::string& path, const std::string& root) {
  if (path == root) return true;
  if (root == "/") return true;
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

bool is_candidate_name(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (auto& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == "md" || ext == "markdown" || ext == "txt";
}

// The walk: every candidate file in walk order, counted as scanned, up to
// the limit. Folders reached twice (through links) or lying outside the root
// are not entered.
struct Walk {
  std::string root_canonical;
  std::unordered_set<std::string> visited;
  std::vector<Candidate> candidates;

  void dir(const std::string& folder, int depth) {
    if (depth > kLimits.max_depth || candidates.size() >= kLimits.max_scanned) return;
    std::string real = canonical(folder);
    if (real.empty() || !at_or_under(real, root_canonical)) return;
    if (!visited.insert(real).second) return;

    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());

    for (const auto& name : names) {
      if (candidates.size() >= kLimits.max_scanned) return;
      std::string path = fsops::join_path(folder, name);
      struct stat st {};
      bool is_dir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      if (is_dir) {
        if (name[0] != '.' && name != "node_modules") dir(path, depth + 1);
        continue;
      }
      if (!is_candidate_name(name)) continue;
      candidates.push_back({std::move(path), name});
    }
  }
};

bool ascii_only(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The position of needle (already lower-cased) in the ASCII hay compared
// without letter case.
bool ascii_icase_contains(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  const char first = needle[0];
  const char first_upper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
  const std::size_t last = hay.size() - needle.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (hay[i] != first && hay[i] != first_upper) continue;
    std::size_t k = 1;
    while (k < needle.size() && ascii_lower(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

class LineMatcher {
 public:
  LineMatcher(std::string query, bool case_sensitive)
      : query_(std::move(query)), case_sensitive_(case_sensitive), query_ascii_(ascii_only(query_)) {}

  bool matches(std::string_view line) const {
    if (case_sensitive_) return line.find(query_) != std::string_view::npos;
    // Lower-casing an ASCII line is ASCII lower-casing; any other line is
    // lower-cased in full (one character may become several).
    if (ascii_only(line)) return query_ascii_ && ascii_icase_contains(line, query_);
    return to_lower_full(line).find(query_) != std::string::npos;
  }

  // Whether the text may hold a match at all: for an ASCII text, the query
  // must occur in it somewhere.
  bool may_match(std::string_view text) const {
    if (case_sensitive_) return text.find(query_) != std::string_view::npos;
    if (!ascii_only(text)) return true;
    return query_ascii_ && ascii_icase_contains(text, query_);
  }

 private:
  std::string query_;
  bool case_sensitive_;
  bool query_ascii_;
};

bool scan_file(const Candidate& c, const LineMatcher& matcher, SearchFile* out) {
  BoundedRead read = read_regular_file(c.path, kLimits.max_file_bytes);
  if (!read.ok()) return false;
  DecodedText decoded = decode_for_search(read.bytes);
  std::string_view text = decoded.text;
  if (!matcher.may_match(text)) return false;

  std::int64_t number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    std::size_t line_end = (nl != std::string_view::npos && end > pos && text[end - 1] == '\r') ? end - 1 : end;
    std::string_view line = text.substr(pos, line_end - pos);
    ++number;
    if (matcher.matches(line)) {
      out->matches.push_back({number, std::string(first_scalars(trim_white_space(line), kLimits.shown_scalars))});
      if (out->matches.size() >= kLimits.max_matches) break;
    }
    pos = next;
  }
  if (out->matches.empty()) return false;
  out->path = decode_utf8_lossy(c.path);
  out->name = decode_utf8_lossy(c.name);
  return true;
}

}  // namespace

std::vector<SearchFile> search_workspace(const std::string& root, const std::string& query, bool case_sensitive) {
  std::string trimmed(trim_white_space(query));
  if (trimmed.empty()) return {};
  if (!case_sensitive) trimmed = to_lower_full(trimmed);
  Walk walk;
  walk.root_canonical = canonical(root);
  if (walk.root_canonical.empty()) return {};
  walk.dir(root, 0);

  // The files are read and scanned on several threads, in walk order by
  // chunks; the results are taken in walk order up to the limit.
  const LineMatcher matcher(trimmed, case_sensitive);
  const auto& files = walk.candidates;
  std::vector<SearchFile> found(files.size());
  std::vector<char> hit(files.size(), 0);
  constexpr std::size_t kChunk = 32;
  const std::size_t chunks = (files.size() + kChunk - 1) / kChunk;
  std::atomic<std::size_t> next_chunk{0};
  std::atomic<std::size_t> hits{0};
  auto worker = [&] {
    while (true) {
      // Once the limit is reached by files of earlier chunks, no later chunk
      // can contribute.
      if (hits.load(std::memory_order_relaxed) >= kLimits.max_results) return;
      std::size_t chunk = next_chunk.fetch_add(1);
      if (chunk >= chunks) return;
      for (std::size_t i = chunk * kChunk; i < std::min(files.size(), (chunk + 1) * kChunk); ++i) {
        if (scan_file(files[i], matcher, &found[i])) {
          hit[i] = 1;
          hits.fetch_add(1, std::memory_order_relaxed);
        }
      }
    }
  };
  std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
  threads = std::min(threads, chunks);
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();

  std::vector<SearchFile> results;
  for (std::size_t i = 0; i < files.size() && results.size() < kLimits.max_results; ++i) {
    if (hit[i]) results.push_back(std::move(found[i]));
  }
  return results;
}

}  // namespace vt
