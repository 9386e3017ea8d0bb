// Workspace search over small fixture trees on disk, through the command.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.hpp"

namespace fs = std::filesystem;
using vt::Json;
using vt::test::Harness;
using vt::test::TempDir;
using vt::test::write_file;

namespace {

std::string utf16le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class Search : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree = new TempDir;
    outside = new TempDir;
    const fs::path r = tree->path();
    auto put = [&](const std::string& rel, std::string_view bytes) {
      fs::create_directories((r / rel).parent_path());
      write_file(r / rel, bytes);
    };
    put("a.md", "intro ordertoken\nsay HELLO there\r\n  hello  world  \r\nHello exact\n");
    put("Z.md", "ordertoken\n");
    put("x.MD", "ordertoken\n");
    put("README", "ordertoken hiddentoken\n");
    put("image.png", "ordertoken\n");
    put("b.txt", repeat("rowmatch line\n", 25));
    put("long.md", std::string(399, 'x') + "needle400" + std::string(92, 'y') + "\n");
    put("big.md", "bigtoken\n" + std::string(2097153 - 9, 'z'));
    put("exact.md", std::string(2097152 - 10, 'z') + "\nbigtoken\n");
    put("gbk.md", "gbk \xD6\xD0\xCE\xC4\xCB\xD1\xCB\xF7\n");
    put("utf16bom.txt", "\xFF\xFE" + utf16le("utf16needle\n"));
    put("utf16nobom.txt", utf16le("utf16needle\n"));
    put("unicode.md", "\xC3\x84RGER\n\xE2\x84\xAA" "elvin\n\xE3\x80\x80 ideographic trim \xE3\x80\x80\n" +
                          repeat("字", 200) + "cuttoken\nno newline at the end");
    put("twice.md", "dup Dup DUP\r\n\nx\ndup");
    put(".notes.md", "hiddentoken\n");
    for (auto d : {".git", ".cache", "node_modules", "Node_Modules", "sub"}) put(std::string(d) + "/x.md", "hiddentoken\n");
    put("sub/c.md", "ordertoken\n");
    fs::create_directory_symlink(r / "sub", r / "zz-link-in");
    write_file(outside->path() / "o.md", "hiddentoken\n");
    fs::create_directory_symlink(outside->path(), r / "link-out");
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

  Json search(const std::string& root, const std::string& query, bool case_sensitive) {
    auto out = h.call("workspace_search", {{"root", root}, {"query", query}, {"caseSensitive", case_sensitive}});
    EXPECT_TRUE(out.ok) << out.value.dump();
    return out.value;
  }

  static TempDir* tree;
  static TempDir* outside;
  Harness h;
};
TempDir* Search::tree = nullptr;
TempDir* Search::outside = nullptr;

TEST_F(Search, EdgeCases) {
  const std::string r = tree->path().string();
  using Lines = std::vector<std::pair<int, std::string>>;
  struct Case {
    const char* what;
    std::string query;
    bool case_sensitive;
    std::vector<std::pair<std::string, Lines>> expected;  // path below the root, matches
  };
  Lines twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back({i, "rowmatch line"});
  const std::vector<Case> cases{
      {"only white space", " \t\xE3\x80\x80 ", false, {}},
      {"case folded, trimmed, CR dropped", "Hello", false,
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
      {"lower-casing that turns into ASCII", "kelvin", false, {{"unicode.md", {{2, "\xE2\x84\xAA" "elvin"}}}}},
      {"White_Space trim", "ideographic", false, {{"unicode.md", {{3, "ideographic trim"}}}}},
      {"160 scalar values, not bytes", "cuttoken", false, {{"unicode.md", {{4, repeat("字", 160)}}}}},
      {"last line without line feed", "at the end", false, {{"unicode.md", {{5, "no newline at the end"}}}}},
      {"skipped names, links inside and outside", "hiddentoken", false,
       {{"Node_Modules/x.md", {{1, "hiddentoken"}}}, {"sub/x.md", {{1, "hiddentoken"}}}}},
      {"depth-first order of byte-sorted names", "ordertoken", false,
       {{"Z.md", {{1, "ordertoken"}}},
        {"a.md", {{1, "intro ordertoken"}}},
        {"sub/c.md", {{1, "ordertoken"}}},
        {"x.MD", {{1, "ordertoken"}}}}},
      {"folders 24 levels deep and no deeper", "deeptoken", false,
       [] {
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
  EXPECT_EQ(search(r + "/missing", "Hello", false), Json::array());
}

TEST_F(Search, FileLimits) {
  // 400 matching files: the first 300 in walk order.
  TempDir many;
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
  for (int i = 0; i < 19999; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "a%05d.md", i);
    write_file(scanned / name, "");
  }
  write_file(scanned / "c.md", "last\n");
  EXPECT_EQ(search(scanned.path().string(), "last", false).size(), 1u);  // c.md is the 20,000th
  write_file(scanned / "b-big.md", std::string(2097153, 'z'));
  EXPECT_EQ(search(scanned.path().string(), "last", false), Json::array());
}

}  // namespace
