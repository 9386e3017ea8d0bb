// Workspace search over small fixture trees on disk, through the command.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>
#include <set>

#include "commands/workspace_search.hpp"
#include "lib/text.hpp"
#include "platform/core/worker_pool.hpp"

#include "support/test_support.hpp"

namespace fs = std::filesystem;
using vt::Json;
using vt::test::Harness;
using vt::test::TempDir;
using vt::test::write_file;

namespace {

// Turns ASCII into UTF-16LE bytes by following each byte with a zero byte, e.g. "ab" becomes the
// four bytes a, 0, b, 0; input is expected to be ASCII.
std::string utf16le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Concatenates s n times; n of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Fixture whose two directories are built once per suite in SetUpTestSuite and deleted in
// TearDownTestSuite, so every TEST_F of Search sees the same tree while each test gets its own
// Harness h.
class Search : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree = new TempDir;
    outside = new TempDir;
    const fs::path r = tree->path();
    // Writes a file at a path relative to the root, creating any missing parent folders first.
    auto put = [&](const std::string& rel, std::string_view bytes) {
      fs::create_directories((r / rel).parent_path());
      write_file(r / rel, bytes);
    };
    // a.md mixes CR LF and LF endings with padded lines, so the case-folding, trimming and
    // CR-dropping rows all hit this one file.
    put("a.md", "intro ordertoken\nsay HELLO there\r\n  hello  world  \r\nHello exact\n");
    put("Z.md", "ordertoken\n");
    put("x.MD", "ordertoken\n");
    put("README", "ordertoken hiddentoken\n");
    put("image.png", "ordertoken\n");
    put("b.txt", repeat("rowmatch line\n", 25));
    // 399 x's come before the token, so the token lies past the first 160 characters and the shown
    // text is 160 x's only.
    put("long.md", std::string(399, 'x') + "needle400" + std::string(92, 'y') + "\n");
    // big.md is 9 + 2097144 = 2097153 bytes, one over 2 MiB, so its bigtoken must not be found;
    // exact.md is 2097142 + 10 = 2097152 bytes exactly, so its second-line bigtoken is.
    put("big.md", "bigtoken\n" + std::string(2097153 - 9, 'z'));
    put("exact.md", std::string(2097152 - 10, 'z') + "\nbigtoken\n");
    put("gbk.md", "gbk \xD6\xD0\xCE\xC4\xCB\xD1\xCB\xF7\n");
    // The same UTF-16 content with and without a byte-order mark; the table expects only the
    // marked file to match.
    put("utf16bom.txt", "\xFF\xFE" + utf16le("utf16needle\n"));
    put("utf16nobom.txt", utf16le("utf16needle\n"));
    put("unicode.md",
        "\xC3\x84RGER\n\xE2\x84\xAA"
        "elvin\n\xE3\x80\x80 ideographic trim \xE3\x80\x80\n" +
            repeat("字", 200) + "cuttoken\nno newline at the end");
    put("twice.md", "dup Dup DUP\r\n\nx\ndup");
    put(".notes.md", "hiddentoken\n");
    // Per the expected results, hiddentoken is found only in Node_Modules/x.md and sub/x.md, so
    // .notes.md, .git, .cache, lower-case node_modules, README (no searched extension) and both
    // folder links yield nothing.
    for (auto d : {".git", ".cache", "node_modules", "Node_Modules", "sub"})
      put(std::string(d) + "/x.md", "hiddentoken\n");
    put("sub/c.md", "ordertoken\n");
    // zz-link-in points at sub and sorts last; the ordertoken row lists no zz-link-in/c.md, so a
    // link inside the root is not followed either.
    fs::create_directory_symlink(r / "sub", r / "zz-link-in");
    write_file(outside->path() / "o.md", "hiddentoken\n");
    fs::create_directory_symlink(outside->path(), r / "link-out");
    // Builds d1/d2/.../d25 with an f.md in each, so the depth limit can be checked: files down to
    // d24 are expected, d25's is not.
    std::string deep;
    for (int i = 1; i <= 25; ++i) {
      deep += (i > 1 ? "/d" : "d") + std::to_string(i);
      put(deep + "/f.md", "deeptoken at " + std::to_string(i) + "\n");
    }
  }
  static void TearDownTestSuite() {
    delete tree;
    delete outside;
  }

  // Calls the workspace_search command through the harness, records a failure if the call is not
  // ok, and still returns the value so the caller's comparison reports as well.
  Json search(const std::string& root, const std::string& query, bool case_sensitive) {
    auto out = h.call("workspace_search", {{"root", root}, {"query", query}, {"caseSensitive", case_sensitive}});
    EXPECT_TRUE(out.ok) << out.value.dump();
    return out.value;
  }

  static TempDir* tree;
  static TempDir* outside;
  Harness h;
};
// Static members, filled in by SetUpTestSuite.
TempDir* Search::tree = nullptr;
TempDir* Search::outside = nullptr;

TEST_F(Search, EdgeCases) {
  const std::string r = tree->path().string();
  using Lines = std::vector<std::pair<int, std::string>>;
  // One table row: a label printed on failure, the query and case flag, and the expected files in
  // result order with their line numbers and shown text.
  struct Case {
    const char* what;
    std::string query;
    bool case_sensitive;
    std::vector<std::pair<std::string, Lines>> expected;  // path below the root, matches
  };
  Lines twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back({i, "rowmatch line"});
  // Rows are checked in this order against the same tree; a query made only of characters the trim
  // removes must give an empty array.
  const std::vector<Case> cases{
      {"only white space", " \t\xE3\x80\x80 ", false, {}},
      {"case folded, trimmed, CR dropped",
       "Hello",
       false,
       {{"a.md", {{2, "say HELLO there"}, {3, "hello  world"}, {4, "Hello exact"}}}}},
      {"case kept", "Hello", true, {{"a.md", {{4, "Hello exact"}}}}},
      {"query trimmed", "  Hello exact\t", true, {{"a.md", {{4, "Hello exact"}}}}},
      {"shown text is the first 160 characters", "needle400", false, {{"long.md", {{1, std::string(160, 'x')}}}}},
      {"a line with several occurrences is one match", "dup", false, {{"twice.md", {{1, "dup Dup DUP"}, {4, "dup"}}}}},
      {"twenty matches per file", "ROWMATCH", false, {{"b.txt", twenty}}},
      {"2 MiB is read, one byte more is not", "bigtoken", false, {{"exact.md", {{2, "bigtoken"}}}}},
      {"GBK", "搜索", false, {{"gbk.md", {{1, "gbk 中文搜索"}}}}},
      {"UTF-16 only with its mark", "utf16needle", false, {{"utf16bom.txt", {{1, "utf16needle"}}}}},
      {"full Unicode lower-casing", "ärger", false, {{"unicode.md", {{1, "ÄRGER"}}}}},
      {"lower-casing that turns into ASCII",
       "kelvin",
       false,
       {{"unicode.md",
         {{2,
           "\xE2\x84\xAA"
           "elvin"}}}}},
      {"White_Space trim", "ideographic", false, {{"unicode.md", {{3, "ideographic trim"}}}}},
      {"160 scalar values, not bytes", "cuttoken", false, {{"unicode.md", {{4, repeat("字", 160)}}}}},
      {"last line without line feed", "at the end", false, {{"unicode.md", {{5, "no newline at the end"}}}}},
      {"skipped names, links inside and outside",
       "hiddentoken",
       false,
       {{"Node_Modules/x.md", {{1, "hiddentoken"}}}, {"sub/x.md", {{1, "hiddentoken"}}}}},
      {"depth-first order of byte-sorted names",
       "ordertoken",
       false,
       {{"Z.md", {{1, "ordertoken"}}},
        {"a.md", {{1, "intro ordertoken"}}},
        {"sub/c.md", {{1, "ordertoken"}}},
        {"x.MD", {{1, "ordertoken"}}}}},
      {"folders 24 levels deep and no deeper", "deeptoken", false,
       [] {
         // i stops at 24, so d25/f.md at the 25th level is expected missing; inserting at the
         // front leaves d1/.../d24/f.md first and d1/f.md last.
         std::vector<std::pair<std::string, Lines>> out;
         // A sub-folder sorts before "f.md", so the deepest file comes first.
         std::string p;
         for (int i = 1; i <= 24; ++i) {
           p += (i > 1 ? "/d" : "d") + std::to_string(i);
           out.insert(out.begin(), {p + "/f.md", {{1, "deeptoken at " + std::to_string(i)}}});
         }
         return out;
       }()},
  };
  // Builds the JSON the command returns: path is root + "/" + rel, name the last path element,
  // matches line/text pairs; a row with no files becomes an empty array.
  for (const auto& c : cases) {
    Json expected = Json::array();
    for (const auto& [rel, lines] : c.expected) {
      Json matches = Json::array();
      for (const auto& [line, text] : lines) matches.push_back({{"line", line}, {"text", text}});
      expected.push_back({{"path", r + "/" + rel}, {"name", fs::path(rel).filename().string()}, {"matches", matches}});
    }
    EXPECT_EQ(search(r, c.query, c.case_sensitive), expected) << c.what;
  }
  // A root spelled with a trailing slash gets no second one; a missing root
  // gives nothing.
  EXPECT_EQ(search(r + "/", "Hello exact", true)[0]["path"], r + "/a.md");
  // search() also checks out.ok, so a missing root is an empty result, not an error.
  EXPECT_EQ(search(r + "/missing", "Hello", false), Json::array());
}

TEST_F(Search, FileLimits) {
  // 400 matching files: the first 300 in walk order.
  TempDir many;
  // Zero-padded names (f000 to f399) make byte order equal numeric order, so the first 300 in walk
  // order are f000 through f299.
  for (int i = 0; i < 400; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.md", i);
    write_file(many / name, "hit\n");
  }
  Json found = search(many.path().string(), "hit", false);
  ASSERT_EQ(found.size(), 300u);
  EXPECT_EQ(found[0]["name"], "f000.md");
  EXPECT_EQ(found[299]["name"], "f299.md");

  // 20,000 candidates are scanned at most, and a file over the size limit is
  // one of them: the file after it is never read.
  TempDir scanned;
  // 19999 empty a-files sort before c.md, making c.md the 20,000th candidate and the last one
  // scanned.
  for (int i = 0; i < 19999; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "a%05d.md", i);
    write_file(scanned / name, "");
  }
  write_file(scanned / "c.md", "last\n");
  EXPECT_EQ(search(scanned.path().string(), "last", false).size(), 1u);  // c.md is the 20,000th
  // b-big.md sorts after the a-files and before c.md and is 2097153 bytes; it is not read but
  // counts, pushing c.md to 20,001st.
  write_file(scanned / "b-big.md", std::string(2097153, 'z'));
  EXPECT_EQ(search(scanned.path().string(), "last", false), Json::array());
}

// The rule the search must keep, applied the plain way: the whole file
// decoded, lower-cased in full when the case does not count, and searched
// line by line.
std::vector<std::pair<std::int64_t, std::string>> plain_rule(std::string_view bytes, const std::string& query,
                                                             bool case_sensitive) {
  // Trims and, when case doesn't count, lower-cases the query with the same functions as the text,
  // so both fold alike.
  std::string q(vt::trim_white_space(query));
  if (!case_sensitive) q = vt::to_lower_full(q);
  std::vector<std::pair<std::int64_t, std::string>> out;
  // An empty query, or one holding a newline, cannot fit inside one line, so nothing matches.
  if (q.empty() || q.find('\n') != std::string::npos) return out;
  // text keeps the decoded characters for display; hay is the folded copy that is searched.
  const std::string text = vt::decode_for_search(bytes).text;
  const std::string hay = case_sensitive ? text : vt::to_lower_full(text);
  // t and h walk text and hay in step; lower-casing can change byte lengths, so each keeps its own
  // offset and the EXPECT checks that their line breaks run out together.
  std::size_t t = 0, h = 0;
  // Stops after 20 matches, the per-file cap.
  for (std::int64_t number = 1; out.size() < 20; ++number) {
    const std::size_t tn = text.find('\n', t), hn = hay.find('\n', h);
    EXPECT_EQ(tn == std::string::npos, hn == std::string::npos);
    std::string_view line = std::string_view(hay).substr(h, hn == std::string::npos ? std::string::npos : hn - h);
    if (line.find(q) != std::string_view::npos) {
      std::string_view shown = std::string_view(text).substr(t, tn == std::string::npos ? std::string::npos : tn - t);
      // A CR is dropped from the shown text only when the line ends in a LF.
      if (tn != std::string::npos && !shown.empty() && shown.back() == '\r') shown.remove_suffix(1);
      // Shown text is trimmed, then cut to its first 160 scalar values.
      out.push_back({number, std::string(vt::first_scalars(vt::trim_white_space(shown), 160))});
    }
    // A line with no LF is the last; for a file ending in LF the empty final segment is searched
    // once, and a non-empty query cannot match it.
    if (tn == std::string::npos || hn == std::string::npos) break;
    t = tn + 1;
    h = hn + 1;
  }
  return out;
}

TEST(SearchBytes, FindsWhatDecodingAndLowerCasingTheWholeFileFinds) {
  // Random files made of the pieces where a look at the raw bytes could go
  // wrong: letters that lower-case into ASCII (U+212A, U+0130), final sigma,
  // GBK and stray bytes, marks, CR LF, lines longer than what is shown.
  const std::vector<std::string> pieces = {
      "key ",
      "KEY",
      "Kelvin ",
      "\xE2\x84\xAA",
      "\xC4\xB0",
      "I\xC4\xB0i ",
      "ai",
      "abc",
      "ABC",
      "\r\n",
      "\n",
      "\r",
      " ",
      "\xE4\xB8\xAD\xE6\x96\x87",
      "\xD6\xD0\xCE\xC4",
      "\xFF",
      "\xC3",
      "\xCE\x91\xCE\xA3 ",
      "\xCF\x83",
      "\xC3\x9F",
      "ss",
      "\xE3\x80\x80",
      "\t",
      "x",
  };
  const std::vector<std::string> queries = {"k",        "key",          "KELVIN",   "i",        "ai",       "abc",
                                            "a b",      "\xE4\xB8\xAD", "\xCF\x82", "\xCE\xA3", "\xC3\x9F", "ss",
                                            "\xC4\xB0", "\xE2\x84\xAA", "elvin\r",  "i\xCC\x87"};
  // Seed 11 makes rounds repeatable; the loop stops after 10 failures to keep the output short.
  std::mt19937 rng(11);
  int failures = 0;
  for (int round = 0; round < 1500 && failures < 10; ++round) {
    std::string bytes;
    // Rounds ending in 1 start with one byte-order mark and rounds ending in 2 with the other, so
    // mark handling is compared too.
    if (round % 10 == 1) bytes = "\xEF\xBB\xBF";
    if (round % 10 == 2) bytes = "\xFF\xFE";
    const int count = static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) bytes += pieces[rng() % pieces.size()];
    // Every 25th round appends a 300-character line, longer than the 160 shown.
    if (round % 25 == 0) bytes += std::string(300, 'k') + "\n";
    for (const auto& query : queries) {
      for (bool case_sensitive : {false, true}) {
        auto expected = plain_rule(bytes, query, case_sensitive);
        std::vector<std::pair<std::int64_t, std::string>> got;
        // Compares line numbers and shown texts from vt::search_file_bytes with the plain rule for
        // both case settings.
        for (const auto& m : vt::search_file_bytes(bytes, query, case_sensitive)) got.push_back({m.line, m.text});
        if (got != expected) {
          ++failures;
          ADD_FAILURE() << "round " << round << " query '" << query << "' case " << case_sensitive << ": got "
                        << got.size() << " matches, the plain rule " << expected.size();
        }
      }
    }
  }
}

// Runs a command and returns what it printed.
std::string output_of(const std::string& command) {
  // If the pipe cannot be opened the result is empty, which the ripgrep test treats as ripgrep
  // missing.
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The exit status is ignored; the result is whatever the command printed.
  pclose(p);
  return out;
}

TEST(SearchAgainstRipgrep, SameFilesAndLinesOnAGeneratedTree) {
  // ripgrep with the search's limits (folder depth, file size, matches per
  // file, the names searched and skipped) must find the same lines, through
  // the pool and without it.
  if (output_of("rg --version").empty()) GTEST_SKIP() << "ripgrep is not installed";
  TempDir tree;
  std::mt19937 rng(5);
  const std::vector<std::string> words = {"alpha",
                                          "Beta",
                                          "GAMMA",
                                          "delta",
                                          "\xE7\xBC\x96\xE8\xBE\x91",
                                          "\xE6\x96\x87\xE6\xA1\xA3",
                                          "needle",
                                          "NeedLe",
                                          "\xE2\x84\xAA"
                                          "ey",
                                          "key",
                                          "  ",
                                          "\t"};
  std::string deep;
  for (int f = 0; f < 240; ++f) {
    // Every third file sits at the root; the others go into one of the d0..d6/s0..s4 folders.
    std::string folder = f % 3 == 0 ? "" : "d" + std::to_string(f % 7) + "/s" + std::to_string(f % 5) + "/";
    // Every 40th file goes one "deep/" level further than the previous one, six levels by f = 200.
    if (f % 40 == 0) {
      deep += "deep/";
      folder = deep;
    }
    // Extensions cycle with f % 5, so .png files hold matches that must be ignored and .MD checks
    // case-insensitive extension matching.
    const char* ext[] = {".md", ".txt", ".markdown", ".MD", ".png"};
    // Every ninth file starts with a byte-order mark and every fourth uses CR LF endings.
    std::string text = f % 9 == 0 ? "\xEF\xBB\xBF" : "";
    const int lines = 1 + static_cast<int>(rng() % 60);
    for (int l = 0; l < lines; ++l) {
      for (int w = static_cast<int>(rng() % 9); w > 0; --w) text += words[rng() % words.size()] + " ";
      text += f % 4 == 0 ? "\r\n" : "\n";
    }
    // f7 gets 2 MiB of z's on top of its text, putting it over the size limit so neither side
    // reports it.
    if (f == 7) text += std::string(2 * 1024 * 1024, 'z');  // over the size limit
    fs::create_directories(tree / folder);
    write_file(tree / (folder + "f" + std::to_string(f) + ext[f % 5]), text);
  }
  // 30 levels of folders: only files in the first 24 are searched.
  std::string nested;
  // leaf.md inside n24 lies at ripgrep depth 25, the most --max-depth 25 allows, which matches the
  // 24-folder limit of the search.
  for (int i = 1; i <= 30; ++i) {
    nested += "n" + std::to_string(i) + "/";
    fs::create_directories(tree / nested);
    write_file(tree / (nested + "leaf.md"), "needle at " + std::to_string(i) + "\n");
  }
  for (auto skipped : {".hidden/a.md", "node_modules/a.md", ".dot.md"}) {
    fs::create_directories((tree / skipped).parent_path());
    write_file(tree / skipped, "needle\n");
  }
  const std::string root = tree.path().string();
  // Four workers; each query is searched without a pool and with this one, and both must agree
  // with ripgrep and with each other.
  vt::WorkerPool pool(4);
  for (const std::string query : {"needle", "key", "alpha beta", "GAMMA", "\xE7\xBC\x96\xE8\xBE\x91", "ta"}) {
    for (bool case_sensitive : {false, true}) {
      // Results are compared as sets of (path, line), so ordering differs freely and the shown
      // text is not compared.
      std::set<std::pair<std::string, std::int64_t>> ours, theirs, helped;
      for (const auto& f : vt::search_workspace(root, query, case_sensitive, nullptr)) {
        for (const auto& m : f.matches) ours.insert({f.path, m.line});
      }
      for (const auto& f : vt::search_workspace(root, query, case_sensitive, &pool)) {
        for (const auto& m : f.matches) helped.insert({f.path, m.line});
      }
      // --null puts a NUL after each path so it can be split off; --max-count 20 and
      // --max-filesize 2M match the search's caps, and the globs select the searched extensions
      // and skip dot names and node_modules.
      const std::string out = output_of(
          "rg --no-config --no-ignore --follow --text --null --line-number --with-filename --no-heading "
          "--fixed-strings --max-count 20 --max-depth 25 --max-filesize 2M --iglob '*.md' --iglob '*.markdown' "
          "--iglob '*.txt' --glob '!node_modules' --iglob '!.*' " +
          std::string(case_sensitive ? "--case-sensitive" : "--ignore-case") + " -- '" + query + "' '" + root + "'");
      std::size_t at = 0;
      while (at < out.size()) {
        // Each output line is path, NUL, number, colon, text; colon and end are searched after the
        // NUL so a colon in the path cannot split it.
        const std::size_t nul = out.find('\0', at), colon = out.find(':', nul), end = out.find('\n', nul);
        ASSERT_TRUE(nul != std::string::npos && colon != std::string::npos) << out.substr(at, 200);
        ASSERT_TRUE(colon > nul + 1 && std::isdigit(static_cast<unsigned char>(out[nul + 1])))
            << query << " at " << at << ": " << out.substr(at > 150 ? at - 150 : 0, 300);
        // Path is the bytes before the NUL, the line number the digits between the NUL and the
        // colon.
        theirs.insert({out.substr(at, nul - at), std::stoll(out.substr(nul + 1, colon - nul - 1))});
        at = end == std::string::npos ? out.size() : end + 1;
      }
      // Case-insensitive runs must find something, so an empty walk cannot pass by agreeing with
      // empty ripgrep output.
      if (!case_sensitive) EXPECT_FALSE(ours.empty()) << query;
      std::vector<std::pair<std::string, std::int64_t>> only_ours, only_theirs;
      // set_difference needs sorted inputs, which std::set gives; the two differences are lines
      // found by only one side.
      std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(only_ours));
      std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(only_theirs));
      EXPECT_TRUE(only_ours.empty() && only_theirs.empty())
          << query << " case " << case_sensitive << ": " << only_ours.size() << " lines only we find (first "
          << (only_ours.empty() ? "" : only_ours[0].first + ":" + std::to_string(only_ours[0].second)) << "), "
          << only_theirs.size() << " only ripgrep finds (first "
          << (only_theirs.empty() ? "" : only_theirs[0].first + ":" + std::to_string(only_theirs[0].second)) << ")";
      // The pooled search must report exactly the lines the serial one does.
      EXPECT_EQ(helped, ours) << query << " case " << case_sensitive;
    }
  }
}

}  // namespace
