#include "commands/workspace_search.hpp"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string.h>
#include <algorithm>
#include <atomic>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "lib/paths.hpp"
#include "lib/text.hpp"
#include "platform/core/regular_file.hpp"
#include "platform/core/worker_pool.hpp"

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

// A file the search reads: a document name that does not begin with ".".
bool is_candidate_name(const std::string& name) { return !name.empty() && name[0] != '.' && is_document_name(name); }

// The walk: every candidate file in walk order, counted as scanned, up to
// the limit. Folders reached twice (through links) or lying outside the root
// are not entered. Candidates are handed on in batches as they are found;
// the walk ends early when the receiver says no later file can count.
struct Walk {
  std::string root_canonical;
  std::unordered_set<std::string> visited;
  std::vector<Candidate> batch;
  std::size_t count = 0;  // candidates found so far
  bool stopped = false;
  std::function<bool(std::vector<Candidate>&)> hand_on;  // false: stop

  void flush() {
    if (!batch.empty() && !stopped && !hand_on(batch)) stopped = true;
    batch.clear();
  }

  void dir(const std::string& folder, int depth) {
    if (stopped || depth > kLimits.max_depth || count >= kLimits.max_scanned) return;
    std::string real = canonical(folder);
    if (real.empty() || !is_at_or_under(real, root_canonical)) return;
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
      // A name that is not text is not searched: its results would show
      // under another file's name.
      if (!system_name_as_text(e->d_name)) continue;
      entries.push_back({e->d_name, e->d_type});
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    for (const auto& [name, type] : entries) {
      if (stopped || count >= kLimits.max_scanned) return;
      std::string path = join_path(folder, name);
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
      batch.push_back({std::move(path), name});
      ++count;
    }
    flush();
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

bool has_high_byte(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ull) return true;
    p += 8;
    n -= 8;
  }
  while (n--) {
    if (static_cast<unsigned char>(*p++) >= 0x80) return true;
  }
  return false;
}

bool contains(std::string_view hay, std::string_view needle) {
  return ::memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
}

// The only characters whose lower-case form holds ASCII: U+0130 (to "i"
// followed by U+0307) and U+212A (to "k").
bool has_ascii_lowering(std::string_view utf8) { return contains(utf8, "\xC4\xB0") || contains(utf8, "\xE2\x84\xAA"); }

// How a file's text is made comparable with the prepared query. Lower-casing
// never makes or removes a line feed, and a line feed ends every context of
// the lower-casing rules, so the lower-cased text has the same lines as the
// text, each lower-cased as on its own.
class Comparable {
 public:
  Comparable(std::string query, bool case_sensitive)
      : query_(std::move(query)), case_sensitive_(case_sensitive), query_ascii_(ascii_only(query_)) {
    // U+212A can give any "k" of the query, U+0130 only a last "i" (the
    // U+0307 after it is not ASCII).
    letters_from_elsewhere_ = !case_sensitive_ && query_ascii_ &&
                              (query_.find('k') != std::string::npos || (!query_.empty() && query_.back() == 'i'));
    first_ = query_.empty() ? 0 : static_cast<unsigned char>(query_[0]);
    first_is_letter_ = !case_sensitive_ && first_ >= 'a' && first_ <= 'z';
  }

  const std::string& query() const { return query_; }
  bool case_sensitive() const { return case_sensitive_; }
  bool query_ascii() const { return query_ascii_; }
  // Whether characters outside ASCII can lower-case into a match.
  bool letters_from_elsewhere() const { return letters_from_elsewhere_; }

  // The text to look for the query in: the text itself when the case counts;
  // else, when only ASCII letters can take part in a match, the text with its
  // ASCII letters lowered (only U+0130 and U+212A lower-case to ASCII from
  // elsewhere); else the text lower-cased in full.
  std::string_view prepare(std::string_view text, std::string* storage) const {
    if (case_sensitive_) return text;
    if (query_ascii_ && !has_ascii_lowering(text)) {
      *storage = ascii_lowered(text);
    } else {
      *storage = to_lower_full(text);
    }
    return *storage;
  }

  // Where the query first occurs in raw bytes at or after `from`, comparing
  // as `prepare` would for text whose only case mapping is ASCII's: bytes as
  // they are when the case counts, else ASCII letters without their case.
  // Needs no copy of the bytes.
  std::size_t find_raw(std::string_view hay, std::size_t from) const {
    const std::size_t n = query_.size();
    if (from > hay.size() || hay.size() - from < n) return std::string_view::npos;
    if (case_sensitive_ || !query_ascii_) {
      const void* at = ::memmem(hay.data() + from, hay.size() - from, query_.data(), n);
      return at ? static_cast<std::size_t>(static_cast<const char*>(at) - hay.data()) : std::string_view::npos;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(hay.data());
    const std::size_t last = hay.size() - n;  // the last place a match can start
    std::size_t i = from;
    while (i <= last) {
      i = next_first(p, i, last + 1);
      if (i > last) break;
      if (equal_folded(p + i)) return i;
      ++i;
    }
    return std::string_view::npos;
  }

 private:
  // The first place in [i, end) holding the query's first byte (either case
  // of a letter).
  std::size_t next_first(const unsigned char* p, std::size_t i, std::size_t end) const {
    if (!first_is_letter_) {
      const void* at = std::memchr(p + i, first_, end - i);
      return at ? static_cast<std::size_t>(static_cast<const unsigned char*>(at) - p) : end;
    }
    // Eight bytes a step: a byte OR 0x20 equals a lower-case letter exactly
    // when the byte is that letter in either case.
    const std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const std::uint64_t want = ones * first_, lift = ones * 0x20;
    while (end - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      const std::uint64_t x = (w | lift) ^ want;
      const std::uint64_t zero = (x - ones) & ~x & highs;
      if (zero) return i + static_cast<std::size_t>(__builtin_ctzll(zero) / 8);
      i += 8;
    }
    for (; i < end; ++i) {
      if ((p[i] | 0x20) == first_) return i;
    }
    return end;
  }

  bool equal_folded(const unsigned char* p) const {
    for (std::size_t j = 0; j < query_.size(); ++j) {
      const auto q = static_cast<unsigned char>(query_[j]);
      const unsigned char b = p[j];
      if (q >= 'a' && q <= 'z' ? (b | 0x20) != q : b != q) return false;
    }
    return true;
  }

  std::string query_;
  bool case_sensitive_;
  bool query_ascii_;
  bool letters_from_elsewhere_ = false;
  unsigned char first_ = 0;
  bool first_is_letter_ = false;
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

SearchMatch match_of(std::int64_t number, std::string_view line) {
  return {number, std::string(first_scalars(trim_white_space(line), kLimits.shown_scalars))};
}

// A line of the text as it is shown: without its line feed, and without the
// carriage return before one.
std::string_view shown_line(std::string_view text, std::size_t start, std::size_t nl) {
  std::size_t end = nl == std::string_view::npos ? text.size() : nl;
  if (nl != std::string_view::npos && end > start && text[end - 1] == '\r') --end;
  return text.substr(start, end - start);
}

// The whole text decoded, lower-cased as needed and searched: for files
// that are not UTF-8, and for queries the raw bytes cannot answer.
void scan_decoded(std::string_view bytes, const Comparable& cmp, std::vector<SearchMatch>& matches) {
  DecodedText decoded = decode_for_search(bytes);
  const std::string_view text = decoded.text;
  const std::string& query = cmp.query();
  std::string storage;
  const std::string_view hay = cmp.prepare(text, &storage);
  Lines original(text);
  std::int64_t number = 1;
  std::size_t counted = 0;  // hay is counted up to here, a line start
  std::size_t from = 0;
  while (matches.size() < kLimits.max_matches) {
    const void* at = ::memmem(hay.data() + from, hay.size() - from, query.data(), query.size());
    if (!at) break;
    const std::size_t hit = static_cast<std::size_t>(static_cast<const char*>(at) - hay.data());
    number += std::count(hay.begin() + counted, hay.begin() + hit, '\n');
    std::size_t nl = hay.find('\n', hit);
    matches.push_back(match_of(number, original.line(number)));
    if (nl == std::string_view::npos) break;
    from = counted = nl + 1;
    ++number;
  }
}

// Valid UTF-8 whose lines match exactly where the raw bytes hold the query:
// found in the bytes, shown from them, without a copy of the file.
void scan_raw(std::string_view text, const Comparable& cmp, std::size_t first_hit, std::vector<SearchMatch>& matches) {
  std::int64_t number = 1;
  std::size_t counted = 0;  // lines are counted up to here, a line start
  std::size_t hit = first_hit;
  while (hit != std::string_view::npos && matches.size() < kLimits.max_matches) {
    const char* base = text.data() + counted;
    const char* at = text.data() + hit;
    number += std::count(base, at, '\n');
    const void* before = ::memrchr(base, '\n', static_cast<std::size_t>(at - base));
    const std::size_t start =
        before ? static_cast<std::size_t>(static_cast<const char*>(before) - text.data()) + 1 : counted;
    const std::size_t nl = text.find('\n', hit);
    matches.push_back(match_of(number, shown_line(text, start, nl)));
    if (nl == std::string_view::npos) break;
    counted = nl + 1;
    ++number;
    hit = cmp.find_raw(text, counted);
  }
}

// Valid UTF-8 holding U+0130 or U+212A, for an ASCII query they can take
// part in: a line holding one of them is lower-cased in full, any other is
// compared as its raw bytes.
void scan_lines(std::string_view text, const Comparable& cmp, std::vector<SearchMatch>& matches) {
  std::int64_t number = 1;
  std::size_t start = 0;
  while (matches.size() < kLimits.max_matches) {
    const std::size_t nl = text.find('\n', start);
    const std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    const bool hit = has_ascii_lowering(line) ? contains(to_lower_full(line), cmp.query())
                                              : cmp.find_raw(line, 0) != std::string_view::npos;
    if (hit) matches.push_back(match_of(number, shown_line(text, start, nl)));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
    ++number;
  }
}

// The matches of one file's bytes. The query is looked for in the raw bytes
// first; a file is validated (its encoding decided) and its lines decoded
// and lower-cased only where that can change the answer.
//
// Why a miss in the raw bytes can end the search of a file: for valid UTF-8
// the text is the bytes. For bytes decoded as GBK, every ASCII character of
// the text comes from that byte, and a run of ASCII characters from a run of
// bytes (every other byte gives a character outside ASCII), so an ASCII
// query found in the text is found in the bytes. Lower-casing only adds
// ASCII letters from U+0130 and U+212A.
void scan_bytes(std::string_view bytes, const Comparable& cmp, std::vector<SearchMatch>& matches) {
  // A line never holds a line feed, nor the carriage return of its break
  // (the trimmed query cannot end in one).
  if (cmp.query().find('\n') != std::string::npos) return;
  std::string_view view = bytes;
  if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
  if (view.starts_with("\xFF\xFE") || view.starts_with("\xFE\xFF")) return scan_decoded(bytes, cmp, matches);
  if (!cmp.case_sensitive() && !cmp.query_ascii()) {
    // Text without a byte outside ASCII lower-cases to ASCII alone.
    if (!has_high_byte(view)) return;
    return scan_decoded(bytes, cmp, matches);
  }
  const std::size_t first = cmp.find_raw(view, 0);
  if (first == std::string_view::npos) {
    if (cmp.query_ascii() && !cmp.letters_from_elsewhere()) return;
    if (!has_high_byte(view)) return;
    if (!is_valid_utf8(view)) return scan_decoded(bytes, cmp, matches);
    if (cmp.letters_from_elsewhere() && has_ascii_lowering(view)) return scan_lines(view, cmp, matches);
    return;
  }
  if (!is_valid_utf8(view)) return scan_decoded(bytes, cmp, matches);
  if (cmp.letters_from_elsewhere() && has_ascii_lowering(view)) return scan_lines(view, cmp, matches);
  scan_raw(view, cmp, first, matches);
}

// What one worker keeps from one file to the next.
struct Scratch {
  std::string bytes;  // the read buffer
  std::string cause;
};

bool scan_file(const Candidate& c, const Comparable& cmp, Scratch& scratch, SearchFile* out) {
  if (read_regular_file_into(c.path, kLimits.max_file_bytes, scratch.bytes, scratch.cause) != ReadFailure::None) {
    return false;
  }
  scan_bytes(scratch.bytes, cmp, out->matches);
  if (out->matches.empty()) return false;
  out->path = decode_utf8_lossy(c.path);
  out->name = decode_utf8_lossy(c.name);
  return true;
}

// The files of one search, scanned in walk order by chunks by whichever
// threads take part: the one that asked (once its walk is done), and helpers
// from the pool, which start on the files as the walk finds them.
struct SearchRun {
  explicit SearchRun(Comparable m) : matcher(std::move(m)) {}

  struct Item {
    Candidate file;
    SearchFile found;
    bool hit = false;
  };
  static constexpr std::size_t kChunk = 32;

  // From the walk. Returns false once no file found later can be among the
  // results: the limit is reached by files found earlier.
  bool add(std::vector<Candidate>& files) {
    std::lock_guard<std::mutex> g(m);
    for (auto& f : files) items.push_back(Item{std::move(f), {}, false});
    more.notify_all();
    return hits.load() < kLimits.max_results;
  }

  void walk_done() {
    std::lock_guard<std::mutex> g(m);
    walked = true;
    more.notify_all();
  }

  void work() {
    std::unique_lock<std::mutex> g(m);
    ++active;
    Scratch scratch;
    std::vector<Item*> chunk;
    for (;;) {
      // Files are taken in walk order; once the limit is reached by files
      // taken earlier, no later file can contribute.
      more.wait(g, [&] { return next < items.size() || walked || hits.load() >= kLimits.max_results; });
      if (hits.load() >= kLimits.max_results) break;
      if (next >= items.size()) {
        if (walked) break;
        continue;
      }
      chunk.clear();
      for (const std::size_t end = std::min(items.size(), next + kChunk); next < end; ++next)
        chunk.push_back(&items[next]);
      g.unlock();
      for (Item* item : chunk) {
        if (scan_file(item->file, matcher, scratch, &item->found)) {
          item->hit = true;
          hits.fetch_add(1);
        }
      }
      g.lock();
    }
    if (--active == 0) idle.notify_all();
  }

  // Waits for the helpers that took part. One that starts later finds no
  // file left (or the limit reached) and touches none.
  void wait_for_helpers() {
    std::unique_lock<std::mutex> g(m);
    idle.wait(g, [&] { return active == 0; });
  }

  const Comparable matcher;
  std::mutex m;
  std::condition_variable more, idle;
  std::deque<Item> items;  // grows at the end; taken items stay where they are
  std::size_t next = 0;    // the first item not taken
  bool walked = false;
  std::size_t active = 0;
  std::atomic<std::size_t> hits{0};
};

}  // namespace

namespace {

std::string prepared_query(const std::string& query, bool case_sensitive) {
  std::string trimmed(trim_white_space(query));
  if (!case_sensitive) trimmed = to_lower_full(trimmed);
  return trimmed;
}

}  // namespace

std::vector<SearchMatch> search_file_bytes(std::string_view bytes, const std::string& query, bool case_sensitive) {
  std::vector<SearchMatch> matches;
  std::string prepared = prepared_query(query, case_sensitive);
  if (prepared.empty()) return matches;
  scan_bytes(bytes, Comparable(std::move(prepared), case_sensitive), matches);
  return matches;
}

std::vector<SearchFile> search_workspace(const std::string& root, const std::string& query, bool case_sensitive) {
  return search_workspace(root, query, case_sensitive, WorkerPool::current());
}

std::vector<SearchFile> search_workspace(const std::string& root, const std::string& query, bool case_sensitive,
                                         WorkerPool* helpers) {
  const std::string trimmed = prepared_query(query, case_sensitive);
  if (trimmed.empty()) return {};
  Walk walk;
  walk.root_canonical = canonical(root);
  if (walk.root_canonical.empty()) return {};

  // Helpers from the pool's general lane scan files as the walk finds them;
  // this thread joins them once the walk is done. The results are taken in
  // walk order up to the limit.
  auto run = std::make_shared<SearchRun>(Comparable(trimmed, case_sensitive));
  if (helpers) {
    const std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
    for (std::size_t t = 1; t < threads; ++t) helpers->post([run] { run->work(); }, Lane::General);
  }
  walk.hand_on = [&run](std::vector<Candidate>& files) { return run->add(files); };
  walk.dir(root, 0);
  walk.flush();
  run->walk_done();
  run->work();
  run->wait_for_helpers();

  std::vector<SearchFile> results;
  for (auto& item : run->items) {
    if (results.size() >= kLimits.max_results) break;
    if (item.hit) results.push_back(std::move(item.found));
  }
  return results;
}

}  // namespace vt
