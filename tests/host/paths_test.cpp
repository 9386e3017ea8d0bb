// The path module: taking document paths apart, joining, "at or under", the
// document-name tests and the UTF-8 path conversion.
#include "lib/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "support/test_support.hpp"

namespace vt {
namespace {

namespace fs = std::filesystem;

using Maybe = std::optional<std::string>;

TEST(Paths, SplitTakesTheFolderAndTheNameAsTheFileSystemReadsThem) {
  struct Case {
    std::string path;
    Maybe folder;
    Maybe name;
  };
  const Case cases[] = {
      {"/a/b.md", "/a", "b.md"},
      {"/a/b/", "/a", "b"},
      {"/a/b//", "/a", "b"},
      {"/a/b/.", "/a", "b"},
      {"/a/b/././/", "/a", "b"},
      {"/a/..", "/a", std::nullopt},
      {"/a/../", "/a", std::nullopt},
      {"/a/../b.md", "/a/..", "b.md"},
      {"/a/..b", "/a", "..b"},
      {"/a//b.md", "/a", "b.md"},
      {"/b.md", "/", "b.md"},
      {"//b.md", "/", "b.md"},
      {"b.md", "", "b.md"},
      {"./b.md", ".", "b.md"},
      {".", "", std::nullopt},
      {"..", "", std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"//", std::nullopt, std::nullopt},
      {"/周报/日记.md", "/周报", "日记.md"},
      {"/a/\xFF\xFE.md", "/a", "\xFF\xFE.md"},  // bytes that are not UTF-8 pass as they are
  };
  for (const auto& c : cases) {
    const PathParts parts = split_path(c.path);
    EXPECT_EQ(parts.folder, c.folder) << c.path;
    EXPECT_EQ(parts.file_name, c.name) << c.path;
  }
}

TEST(Paths, StemAndExtensionOfANameSplitAtItsLastDot) {
  struct Case {
    std::string name;
    std::string stem;
    Maybe extension;
  };
  const Case cases[] = {
      {"a.md", "a", "md"},
      {"notes.final.MD", "notes.final", "MD"},
      {"a..b", "a.", "b"},
      {"a.", "a", ""},
      {".profile", ".profile", std::nullopt},
      {".md", ".md", std::nullopt},
      {".a.md", ".a", "md"},
      {"..", "..", std::nullopt},
      {"README", "README", std::nullopt},
      {"周报.Markdown", "周报", "Markdown"},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_stem(c.name), c.stem) << c.name;
    const auto ext = file_extension(c.name);
    EXPECT_EQ(ext ? Maybe(std::string(*ext)) : std::nullopt, c.extension) << c.name;
  }
}

TEST(Paths, JoinPutsOneSeparatorUnlessTheFolderEndsInOne) {
#ifdef _WIN32
  const std::string sep = "\\";
#else
  const std::string sep = "/";
#endif
  struct Case {
    std::string folder, name, joined;
  };
  const Case cases[] = {
      {"/a", "b.md", "/a" + sep + "b.md"},
      {"/a/", "b.md", "/a/b.md"},
      {"/a//", "b.md", "/a//b.md"},  // the folder is kept as the caller spelled it
      {"/", "b.md", "/b.md"},
      {"", "b.md", "b.md"},
      {"C:/notes", "a.md", "C:/notes" + sep + "a.md"},
      {"/周报", "日记.md", "/周报" + sep + "日记.md"},
      {"/a/..", "b", "/a/.." + sep + "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_path(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}

TEST(Paths, AtOrUnderCountsWholeComponentsOnly) {
  struct Case {
    std::string path, folder;
    bool under;
  };
  const Case cases[] = {
      {"/a/b", "/a/b", true},
      {"/a/b/c.md", "/a/b", true},
      {"/a/b/c/d", "/a/b", true},
      {"/a/bc", "/a/b", false},  // a sibling whose name starts with the folder's
      {"/a/bc/d", "/a/b", false},
      {"/a/b", "/a/bc", false},
      {"/a", "/a/b", false},
      {"/a/b/", "/a/b", true},
      {"/a/b", "/a/b/", true},
      {"/a/b/c", "/a/b//", true},
      {"/a/B/c", "/a/b", false},  // letter case counts
      {"/x", "/", true},
      {"/", "/", true},
      {"/", "//", true},
      {"x", "/", false},
      {"/a", "", false},
      {"", "", false},
      {"a/b", "a", true},
      {"/a/b/../c", "/a/b", true},  // text only: callers compare resolved paths
      {"/周报/日记.md", "/周报", true},
      {"/周报二/日记.md", "/周报", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_at_or_under(c.path, c.folder), c.under) << c.path << " in " << c.folder;
}

TEST(Paths, DocumentNamesFollowOneAsciiLetterCaseRule) {
  const std::string kelvin = "\xE2\x84\xAA";  // lower-cases to "k" under full Unicode rules
  struct Case {
    std::string name;
    bool document;  // is_document_name
    bool markdown;  // has_markdown_suffix
  };
  const Case cases[] = {
      {"a.md", true, true},
      {"Notes.MD", true, true},
      {"x.Markdown", true, true},
      {"A.txt", true, false},
      {"a.TxT", true, false},
      {"周报.md", true, true},
      {"README", false, false},
      {"archive.md.bak", false, false},
      {"a.mdx", false, false},
      {"a.md ", false, false},
      {"a.png", false, false},
      {".md", false, true},  // no extension, yet it ends in ".md"
      {"md", false, false},
      {"", false, false},
      {"x.mar" + kelvin + "down", false, false},
      {"a.\xEF\xBD\x8D\xEF\xBD\x84", false, false},  // full-width "md"
      {"a.\xFFmd", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_document_name(c.name), c.document) << c.name;
    EXPECT_EQ(has_markdown_suffix("/notes/" + c.name), c.markdown) << c.name;
  }
  EXPECT_TRUE(equals_ignoring_ascii_case("MarkDown", "markdown"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x84", "\xC3\xA4"));  // Ä and ä: not ASCII letters
  EXPECT_FALSE(equals_ignoring_ascii_case("md", "mdx"));
  EXPECT_TRUE(ends_with_ignoring_ascii_case("/a/B.MarkDown", ".markdown"));
  EXPECT_FALSE(ends_with_ignoring_ascii_case("md", ".md"));
}

// The folder listing and the workspace search take the same files.
TEST(Paths, ListingAndSearchAgreeOnWhichFilesAreDocuments) {
  test::TempDir dir;
  const std::string kelvin = "\xE2\x84\xAA";
  const std::set<std::string> documents = {"Notes.MD", "x.Markdown", "a.TxT", "周报.md"};
  const std::set<std::string> others = {
      "README", "archive.md.bak", "c.png", "x.mar" + kelvin + "down", ".hidden.md", "a.\xEF\xBD\x8D\xEF\xBD\x84"};
  for (const auto& set : {documents, others}) {
    for (const auto& name : set) test::write_file(path_from_utf8(join_path(dir.path().string(), name)), "needle\n");
  }
  test::Harness h;
  Outcome listed = h.call("list_dir", {{"path", dir.path().string()}});
  ASSERT_TRUE(listed.ok) << listed.value;
  Outcome searched =
      h.call("workspace_search", {{"root", dir.path().string()}, {"query", "needle"}, {"caseSensitive", true}});
  ASSERT_TRUE(searched.ok) << searched.value;
  std::set<std::string> in_listing, in_search;
  for (const auto& e : listed.value) in_listing.insert(e["name"].get<std::string>());
  for (const auto& f : searched.value) in_search.insert(f["name"].get<std::string>());
  EXPECT_EQ(in_listing, documents);
  EXPECT_EQ(in_search, documents);
}

TEST(Paths, Utf8TextAndPathsConvertBothWays) {
  const std::string cases[] = {"", "/a/b.md", "周报/日记.md", "/tmp/Ärger ü.markdown"};
  for (const auto& text : cases) {
    EXPECT_EQ(path_to_utf8(path_from_utf8(text)), text) << text;
  }
  EXPECT_EQ(path_to_utf8(path_from_utf8("/周报/日记.md").filename()), "日记.md");
  EXPECT_EQ(path_to_utf8(fs::path(u8"/笔记") / fs::path(u8"第一篇.md")), "/笔记/第一篇.md");
#ifndef _WIN32
  // Names that are not UTF-8 are the system's bytes and pass unchanged.
  const std::string raw = "/a/\xFF\xFE.md";
  EXPECT_EQ(path_from_utf8(raw).native(), raw);
  EXPECT_EQ(path_to_utf8(fs::path(raw)), raw);
#endif

  // A file made through the conversion carries the name's UTF-8 bytes on disk.
  test::TempDir dir;
  const std::string name = "周报 第1期.md";
  test::write_file(path_from_utf8(join_path(path_to_utf8(dir.path()), name)), "x");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.insert(path_to_utf8(e.path().filename()));
  EXPECT_EQ(names, std::set<std::string>{name});
}

TEST(Paths, ASystemNameIsTextOnlyWhenItsBytesAreUtf8) {
  struct Case {
    std::string bytes;
    bool text;
  } cases[] = {
      {"plain.md", true},
      {"中文.md", true},
      {"twin\xEF\xBF\xBD.md", true},  // a real U+FFFD in the name
      {"twin\xFF.md", false},
      {"cut\xE4\xB8.md", false},   // a sequence cut short
      {"\xC0\xAF.md", false},      // an overlong "/"
      {"\xED\xA0\x80.md", false},  // an encoded surrogate
  };
  for (const auto& c : cases) {
    auto t = system_name_as_text(c.bytes);
    EXPECT_EQ(t.has_value(), c.text) << c.bytes;
    if (t) EXPECT_EQ(*t, c.bytes);
  }
}

}  // namespace
}  // namespace vt
