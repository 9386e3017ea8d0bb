#include "commands/workspace_search.hpp"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string.h>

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
    struct Entry {
      std::string name;
      unsigned char type;
    };
    std::vector<Entry> entries;
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      entries.push_back({e->d_name, e->d_type});
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    for (const auto& [name, type] : entries) {
      if (candidates.size() >= kLimits.max_scanned) return;
      std::string path = fsops::join_path(folder, name);
      // Links (and entries of unknown kind) are followed to what they name.
      bool is_dir = type == DT_DIR;
      if (type != DT_DIR && type != DT_REG) {
        struct stat st {};
        is_dir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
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

std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// How a file's text is made comparable with the prepared query. Lower-casing
// never makes or removes a line feed, and a line feed ends every context of
// the lower-casing rules, so the lower-cased text has the same lines as the
// text, each lower-cased as on its own.
class Comparable {
 public:
  Comparable(std::string query, bool case_sensitive)
      : query_(std::move(query)), case_sensitive_(case_sensitive), query_ascii_(ascii_only(query_)) {}

  const std::string& query() const { return query_; }

  // The text to look for the query in: the text itself when the case counts;
  // else, when only ASCII letters can take part in a match, the text with its
  // ASCII letters lowered (only U+0130 and U+212A lower-case to ASCII from
  // elsewhere); else the text lower-cased in full.
  std::string_view prepare(std::string_view text, std::string* storage) const {
    if (case_sensitive_) return text;
    if (query_ascii_ && text.find("\xC4\xB0") == std::string_view::npos &&
        text.find("\xE2\x84\xAA") == std::string_view::npos) {
      *storage = ascii_lowered(text);
    } else {
      *storage = to_lower_full(text);
    }
    return *storage;
  }

 private:
  std::string query_;
  bool case_sensitive_;
  bool query_ascii_;
};

// Moves through the original text line by line, by number.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  // The line with this number (not before the current one), without its
  // line break.
  std::string_view line(std::int64_t number) {
    while (number_ < number) {
      std::size_t nl = text_.find('\n', start_);
      start_ = nl == std::string_view::npos ? text_.size() : nl + 1;
      ++number_;
    }
    std::size_t nl = text_.find('\n', start_);
    std::size_t end = nl == std::string_view::npos ? text_.size() : nl;
    if (nl != std::string_view::npos && end > start_ && text_[end - 1] == '\r') --end;
    return text_.substr(start_, end - start_);
  }

 private:
  std::string_view text_;
  std::size_t start_ = 0;
  std::int64_t number_ = 1;
};

bool scan_file(const Candidate& c, const Comparable& cmp, SearchFile* out) {
  BoundedRead read = read_regular_file(c.path, kLimits.max_file_bytes);
  if (!read.ok()) return false;
  DecodedText decoded = decode_for_search(read.bytes);
  const std::string_view text = decoded.text;
  const std::string& query = cmp.query();
  // A line never holds a line feed, nor the carriage return of its break
  // (the trimmed query cannot end in one).
  if (query.find('\n') != std::string::npos) return false;

  std::string storage;
  const std::string_view hay = cmp.prepare(text, &storage);
  Lines original(text);
  std::int64_t number = 1;
  std::size_t counted = 0;  // hay is counted up to here, a line start
  std::size_t from = 0;
  while (out->matches.size() < kLimits.max_matches) {
    const void* at = ::memmem(hay.data() + from, hay.size() - from, query.data(), query.size());
    if (!at) break;
    const std::size_t hit = static_cast<std::size_t>(static_cast<const char*>(at) - hay.data());
    number += std::count(hay.begin() + counted, hay.begin() + hit, '\n');
    std::size_t nl = hay.find('\n', hit);
    std::string_view line = original.line(number);
    out->matches.push_back({number, std::string(first_scalars(trim_white_space(line), kLimits.shown_scalars))});
    if (nl == std::string_view::npos) break;
    from = counted = nl + 1;
    ++number;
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
  const Comparable matcher(trimmed, case_sensitive);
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
