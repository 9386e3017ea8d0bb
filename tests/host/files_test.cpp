// Reading, saving and status of text documents, through the real commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <stdexcept>
#include <thread>

#include "lib/paths.hpp"
#include "platform/core/file_io.hpp"
#include "platform/core/memory_file.hpp"
#include "platform/core/regular_file.hpp"
#include "support/test_support.hpp"

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::Harness;
using test::read_file;
using test::TempDir;
using test::write_file;

constexpr std::uint64_t kLimit = 64ull * 1024 * 1024;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `call` with this process allowed to write files of 1 MiB at most (a
// write past it fails with EFBIG instead of raising SIGXFSZ), then lifts the
// limit again.
template <typename Call>
Outcome with_small_file_size_limit(Call call) {
  struct rlimit saved;
  if (getrlimit(RLIMIT_FSIZE, &saved) != 0) throw std::runtime_error("getrlimit failed");
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1 << 20;
  if (setrlimit(RLIMIT_FSIZE, &small) != 0) throw std::runtime_error("setrlimit failed");
  Outcome out = call();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  return out;
}

void make_sparse(const fs::path& p, std::uint64_t size) {
  write_file(p, "");
  fs::resize_file(p, size);
}

TEST(ReadTextFile, RepliesTheRecordWithItsKeysInOrder) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"", R"({"content":"","encoding":"UTF-8","lineEnding":"LF","hadBom":false,"lossy":false})"},
      {"\xEF\xBB\xBF", R"({"content":"","encoding":"UTF-8","lineEnding":"LF","hadBom":true,"lossy":false})"},
      {"\xFF\xFE", R"({"content":"","encoding":"UTF-16LE","lineEnding":"LF","hadBom":true,"lossy":false})"},
      {"a\nb\r\nc\n",
       R"({"content":"a\nb\r\nc\n","encoding":"UTF-8","lineEnding":"CRLF","hadBom":false,"lossy":false})"},
      {"a\rb\n", R"({"content":"a\rb\n","encoding":"UTF-8","lineEnding":"LF","hadBom":false,"lossy":false})"},
      {"\xD6\xD0\xCE\xC4\r\n",
       "{\"content\":\"\xE4\xB8\xAD\xE6\x96\x87\\r\\n\",\"encoding\":\"GBK\",\"lineEnding\":"
       "\"CRLF\",\"hadBom\":false,\"lossy\":false}"},
      {"\xEF\xBB\xBF"
       "a\xFF",
       "{\"content\":\"a\xEF\xBF\xBD\",\"encoding\":\"GBK\",\"lineEnding\":\"LF\","
       "\"hadBom\":true,\"lossy\":true}"},
      {std::string("\xFE\xFF\x00\x41\x00", 5),
       "{\"content\":\"A\xEF\xBF\xBD\",\"encoding\":\"UTF-16BE\",\"lineEnding\":\"LF\","
       "\"hadBom\":true,\"lossy\":true}"},
  };
  Harness h;
  for (const auto& c : cases) {
    write_file(dir / "doc.md", c.bytes);
    Outcome out = h.call("read_text_file", {{"path", (dir / "doc.md").string()}});
    ASSERT_TRUE(out.ok) << out.value.dump();
    EXPECT_EQ(out.value.dump(), c.reply);
  }
}

TEST(ReadTextFile, LineEndingsAcrossTheBlocksOfALargeRead) {
  // A large file is read in blocks of 256 KiB: a CR LF pair cut between two
  // blocks, or anywhere in a later block, still makes CRLF; a CR at a
  // block's end before some other byte does not, nor do lone CRs and LFs.
  TempDir dir;
  constexpr std::size_t kBlock = 256u << 10;
  const std::string filler(kBlock - 1, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    const char* line_ending;
    const char* encoding;
  } cases[] = {
      {"pair across the first boundary", filler + "\r\n" + std::string(kBlock, 'y'), "CRLF", "UTF-8"},
      {"pair deep in the third block", filler + "\n\r" + std::string(kBlock + 50, 'y') + "\r\nz", "CRLF", "UTF-8"},
      {"CR ends a block, then another byte", filler + "\r" + "y\n" + std::string(kBlock, 'y'), "LF", "UTF-8"},
      {"mark, then a pair across the boundary", "\xEF\xBB\xBF" + std::string(kBlock - 4, 'x') + "\r\n", "CRLF",
       "UTF-8"},
      {"pair right at the end", std::string(2 * kBlock - 2, 'x') + "\r\n", "CRLF", "UTF-8"},
      {"GBK with a pair across the boundary", filler + "\r\n\xD6\xD0", "CRLF", "GBK"},
      {"GBK without one", filler + "\r\xD6\xD0\n", "LF", "GBK"},
  };
  Harness h;
  for (const auto& c : cases) {
    write_file(dir / "doc.md", c.bytes);
    Outcome out = h.call("read_text_file", {{"path", (dir / "doc.md").string()}});
    ASSERT_TRUE(out.ok) << c.what;
    EXPECT_EQ(out.value["lineEnding"], c.line_ending) << c.what;
    EXPECT_EQ(out.value["encoding"], c.encoding) << c.what;
  }
}

TEST(ReadTextFile, LimitAndFilesThatAreNotRegular) {
  TempDir dir;
  make_sparse(dir / "exact.md", kLimit);
  make_sparse(dir / "over.md", kLimit + 1);
  ASSERT_EQ(mkfifo((dir / "fifo.md").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.md");

  Harness h;
  Outcome exact = h.call("read_text_file", {{"path", (dir / "exact.md").string()}});
  ASSERT_TRUE(exact.ok) << exact.value.dump().substr(0, 200);
  EXPECT_EQ(exact.value["content"].get_ref<const std::string&>().size(), kLimit);

  struct Case {
    std::string path, message;
  };
  for (const auto& c : std::vector<Case>{
           {(dir / "over.md").string(), "文件过大（超过 64MB），已拒绝打开"},
           {(dir / "fifo.md").string(), "读取文件失败：不是普通文件"},  // no writer: must not block
           {"/dev/zero", "读取文件失败：不是普通文件"},
           {(dir / "folder.md").string(), "读取文件失败：" + os_error_text(EISDIR)},
           {(dir / "missing.md").string(), "读取文件失败：" + os_error_text(ENOENT)},
       }) {
    Outcome out = h.call("read_text_file", {{"path", c.path}});
    EXPECT_FALSE(out.ok) << c.path;
    EXPECT_EQ(out.value, c.message) << c.path;
  }
}

// The page's large texts arrive unread in memory files, handed over as the
// page writes them, and are saved from there a block at a time: the file gets
// exactly those bytes, with or without a mark, whatever their size against
// the block; the size limit holds as for a text in the JSON.
AttachedTexts handed_content(const std::string& text) {
  auto hand_over = new_text_hand_over();
  EXPECT_TRUE(hand_over);
  EXPECT_TRUE(append_text(hand_over->first, text));
  EXPECT_TRUE(end_text(hand_over->first, text.size()));
  AttachedTexts attached;
  attached.emplace_back("content", AttachedText{std::make_shared<const ArrivingText>(std::move(hand_over->second),
                                                                                     std::size_t{256} << 20, 120000)});
  return attached;
}

TEST(WriteTextFile, SavesATextHandedOverInAMemoryFile) {
  TempDir dir;
  Harness h;
  const std::string line = "## \xE6\x96\x87\xE6\xA1\xA3 **markdown**\r\n";
  std::string big;
  while (big.size() < (5u << 20)) big += line;
  struct Case {
    const char* what;
    std::string text;
    bool bom;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"a line", line, true},
      {"exactly a block", std::string(kTextBlockBytes, 'b'), false},
      {"a block and one byte", std::string(kTextBlockBytes, 'c') + "\n", true},
      {"a character across blocks", std::string(kTextBlockBytes - 2, 'd') + "\xE6\x96\x87", false},
      {"5 MiB", big, false},
  };
  for (const auto& c : cases) {
    Outcome out =
        h.call("write_text_file", {{"path", (dir / "a.md").string()}, {"keepBom", c.bom}}, handed_content(c.text));
    ASSERT_TRUE(out.ok) << c.what << ": " << out.value.dump();
    EXPECT_EQ(read_file(dir / "a.md"), (c.bom ? "\xEF\xBB\xBF" : "") + c.text) << c.what;
  }
  AttachedTexts over;
  over.emplace_back("content", attached_text(std::string((64u << 20) + 1, 'x')));
  Outcome refused = h.call("write_text_file", {{"path", (dir / "a.md").string()}, {"keepBom", false}}, std::move(over));
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.message(), "文档过大（超过 64MB），无法保存");
  EXPECT_EQ(read_file(dir / "a.md"), big);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.md"}));
}

// A text is checked as it is written, so its bad bytes may come after much of
// it is in the temporary file: the save is refused as the bridge refuses any
// such text, the file keeps its old bytes and no temporary file is left, also
// when the file has changed on disk meanwhile and for a file not there yet.
TEST(WriteTextFile, ATextThatIsNotUtf8LeavesTheFileAsItWas) {
  TempDir dir;
  Harness h;
  const std::string old = "# old\n";
  write_file(dir / "a.md", old);
  Outcome stat = h.call("stat_file", {{"path", (dir / "a.md").string()}});
  ASSERT_TRUE(stat.ok);
  const std::string stamp = stat.value["stamp"].get<std::string>();
  const std::string refusal =
      invalid_args_message("content", "write_text_file", "invalid value: the text is not UTF-8");
  const std::string blocks(3 * kTextBlockBytes, 'q');
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a bad byte in the last block", blocks + "ok\xFF"},
      {"a character cut at the end", blocks + "\xE6\x96"},
      {"a surrogate in the first block", "\xED\xA0\x80" + blocks},
      {"a bad byte alone", "\xC0"},
  };
  for (const auto& c : cases) {
    for (bool expect : {false, true}) {
      Json args = {{"path", (dir / "a.md").string()}, {"keepBom", false}};
      if (expect) args["expectStamp"] = stamp;
      Outcome out = h.call("write_text_file", args, handed_content(c.text));
      ASSERT_FALSE(out.ok) << c.what;
      EXPECT_EQ(out.message(), refusal) << c.what;
      EXPECT_EQ(read_file(dir / "a.md"), old) << c.what;
      EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.md"})) << c.what;
    }
    // The file changed on disk meanwhile: still refused for the text, not
    // reported as a changed file.
    Outcome changed =
        h.call("write_text_file", {{"path", (dir / "a.md").string()}, {"keepBom", false}, {"expectStamp", "stale"}},
               handed_content(c.text));
    ASSERT_FALSE(changed.ok) << c.what;
    EXPECT_EQ(changed.message(), refusal) << c.what;
    Outcome fresh =
        h.call("write_text_file", {{"path", (dir / "new.md").string()}, {"keepBom", true}}, handed_content(c.text));
    ASSERT_FALSE(fresh.ok) << c.what;
    EXPECT_EQ(fresh.message(), refusal) << c.what;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.md"})) << c.what;
  }
}

// A text the page is still writing while the host saves it replaces the file
// only when it came whole: its end mark written, with its length, before the
// page closed its end. Whatever way it stops short (cut off, a wrong length,
// no mark, the page silent, the page's process gone), ends in bad bytes, grows
// past the limit or cannot be written, the file keeps its old bytes and no
// temporary file is left; and the next save goes through.
TEST(WriteTextFile, ATextHandedOverSavesOnlyWhenItCameWhole) {
  TempDir dir;
  Harness h;
  const std::string old = "# old\n";
  write_file(dir / "a.md", old);
  const std::string blocks(5 * kTextBlockBytes + 7, 'q');
  const std::string eio = "写入临时文件失败：" + os_error_text(EIO);
  const std::string not_utf8 =
      invalid_args_message("content", "write_text_file", "invalid value: the text is not UTF-8");
  // How the page writes: its pieces, then what it does at the end.
  enum class End { Whole, Mark, Close, Stall, Die };
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    End end;
    std::size_t marked;  // the length in the end mark, for End::Mark
    std::string message;
    bool stale = false;  // saved over a file that changed on disk meanwhile
  };
  const Case cases[] = {
      {"cut short: closed without its mark", {blocks, blocks}, End::Close, 0, eio},
      {"a mark shorter than the text", {blocks, blocks}, End::Mark, 2 * blocks.size() - 1, eio},
      {"a mark longer than the text", {blocks, blocks}, End::Mark, 2 * blocks.size() + 1, eio},
      {"nothing written, no mark", {}, End::Close, 0, eio},
      {"the page falls silent", {blocks}, End::Stall, 0, eio},
      {"the page's process dies", {blocks, blocks}, End::Die, 0, eio},
      {"a bad byte in the last piece", {blocks, blocks, "ok\xFF"}, End::Whole, 0, not_utf8},
      {"a character cut in the last piece", {blocks, "\xE6\x96"}, End::Whole, 0, not_utf8},
      {"a bad byte last, the file changed", {blocks, "\xFF"}, End::Whole, 0, not_utf8, true},
      {"cut short, the file changed", {blocks}, End::Close, 0, eio, true},
      {"past the limit as it comes", std::vector<std::string>(9, std::string(8u << 20, 'l')), End::Whole, 0,
       "文档过大（超过 64MB），无法保存"},
      {"past the limit, the file changed", std::vector<std::string>(9, std::string(8u << 20, 'l')), End::Whole, 0,
       "文档过大（超过 64MB），无法保存", true},
  };
  for (const auto& c : cases) {
    auto hand_over = new_text_hand_over();
    ASSERT_TRUE(hand_over) << c.what;
    // Only a silent page is waited for briefly: the others never make the
    // host give up for want of patience, however slow the machine.
    const int patience = c.end == End::Stall ? 300 : 120000;
    AttachedTexts attached;
    attached.emplace_back("content", AttachedText{std::make_shared<const ArrivingText>(
                                         std::move(hand_over->second), std::size_t{256} << 20, patience)});
    TextHandOver writer = std::move(hand_over->first);
    std::thread page;
    pid_t child = -1;
    if (c.end == End::Die) {
      // Another process writes and dies without a word, as a page's would.
      child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        for (const auto& p : c.pieces) (void)append_text(writer, p);
        ::_exit(0);
      }
      writer.file.close();
      writer.signal.close();
    } else {
      page = std::thread([&c, &writer] {
        std::size_t total = 0;
        for (const auto& p : c.pieces) {
          if (!append_text(writer, p)) return;
          total += p.size();
        }
        if (c.end == End::Whole) end_text(writer, total);
        if (c.end == End::Mark) end_text(writer, c.marked);
        if (c.end == End::Close) writer.signal.close();
      });
    }
    Json args = {{"path", (dir / "a.md").string()}, {"keepBom", false}};
    // The file changed on disk meanwhile: the text is still what is refused.
    if (c.stale) args["expectStamp"] = "stale";
    Outcome out = h.call("write_text_file", args, std::move(attached));
    ASSERT_FALSE(out.ok) << c.what;
    EXPECT_EQ(out.message(), c.message) << c.what;
    EXPECT_EQ(read_file(dir / "a.md"), old) << c.what;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.md"})) << c.what;
    if (page.joinable()) page.join();
    if (child > 0) ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  }

  // A write that fails half-way (the file size limit of the process is hit)
  // while the page is still writing.
  {
    auto hand_over = new_text_hand_over();
    ASSERT_TRUE(hand_over);
    AttachedTexts attached;
    attached.emplace_back("content", AttachedText{std::make_shared<const ArrivingText>(
                                         std::move(hand_over->second), std::size_t{256} << 20, 120000)});
    // The page is a process of its own here: the limit is this process's.
    const pid_t page = ::fork();
    ASSERT_GE(page, 0);
    if (page == 0) {
      for (int i = 0; i < 4; ++i) {
        if (!append_text(hand_over->first, blocks)) ::_exit(1);
      }
      ::_exit(end_text(hand_over->first, 4 * blocks.size()) ? 0 : 1);
    }
    hand_over->first.file.close();
    hand_over->first.signal.close();
    Outcome out = with_small_file_size_limit([&] {
      return h.call("write_text_file", {{"path", (dir / "a.md").string()}, {"keepBom", false}}, std::move(attached));
    });
    ASSERT_EQ(::waitpid(page, nullptr, 0), page);
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(out.message(), "写入临时文件失败：" + os_error_text(EFBIG));
    EXPECT_EQ(read_file(dir / "a.md"), old);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.md"}));
  }

  // After all of that, a text written while it is saved lands whole.
  auto hand_over = new_text_hand_over();
  ASSERT_TRUE(hand_over);
  AttachedTexts attached;
  attached.emplace_back("content", AttachedText{std::make_shared<const ArrivingText>(std::move(hand_over->second),
                                                                                     std::size_t{256} << 20, 120000)});
  std::string whole;
  for (int i = 0; i < 6; ++i) whole += blocks + "\xE6\x96\x87";
  std::thread page([w = std::move(hand_over->first), &whole]() mutable {
    for (std::size_t at = 0; at < whole.size(); at += 1000003) {
      if (!append_text(w, std::string_view(whole).substr(at, 1000003))) return;
    }
    end_text(w, whole.size());
  });
  Outcome out = h.call("write_text_file", {{"path", (dir / "a.md").string()}, {"keepBom", false}}, std::move(attached));
  page.join();
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_EQ(read_file(dir / "a.md"), whole);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.md"}));
}

TEST(WriteTextFile, WritesTheBytesAsGivenWithAnOptionalMark) {
  TempDir dir;
  Harness h;
  const std::string text = "# \xE6\xA0\x87\xE9\xA2\x98\r\nline\n";
  for (bool bom : {false, true}) {
    Outcome out = h.call("write_text_file", {{"path", (dir / "a.md").string()}, {"content", text}, {"keepBom", bom}});
    ASSERT_TRUE(out.ok) << out.value.dump();
    EXPECT_TRUE(out.value.is_null());
    EXPECT_EQ(read_file(dir / "a.md"), (bom ? "\xEF\xBB\xBF" : "") + text);
    Outcome back = h.call("read_text_file", {{"path", (dir / "a.md").string()}});
    EXPECT_EQ(back.value["hadBom"], bom);
    EXPECT_EQ(back.value["encoding"], "UTF-8");
    EXPECT_EQ(back.value["content"], text);
  }
  // A GBK file saved back becomes UTF-8.
  write_file(dir / "gbk.txt", "\xD6\xD0\xCE\xC4");
  Outcome gbk = h.call("read_text_file", {{"path", (dir / "gbk.txt").string()}});
  ASSERT_EQ(gbk.value["encoding"], "GBK");
  h.call("write_text_file",
         {{"path", (dir / "gbk.txt").string()}, {"content", gbk.value["content"]}, {"keepBom", false}});
  EXPECT_EQ(read_file(dir / "gbk.txt"), "\xE4\xB8\xAD\xE6\x96\x87");
  // Only the saved files remain: no temporary file is left behind.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.md", "gbk.txt"}));
}

TEST(WriteTextFile, LargeTextsLandWholeWhateverTheirSize) {
  // Large texts are written a block at a time: sizes around the block, with
  // and without a mark, from several saves at once, each land byte for byte
  // (every byte depends on its place, so a block out of place shows).
  TempDir dir;
  constexpr std::size_t kBlock = 256u << 10;
  auto text_of = [](std::size_t size, unsigned seed) {
    std::string t(size, '\0');
    std::mt19937 rng(seed);
    for (auto& c : t) c = static_cast<char>('!' + rng() % 94);
    return t;
  };
  struct Case {
    std::size_t size;
    bool bom;
  } cases[] = {{kBlock - 1, false}, {kBlock, true}, {kBlock + 1, false}, {3 * kBlock + 7, true}, {5u << 20, false}};
  std::vector<std::thread> savers;
  std::vector<fileio::SaveResult> results(std::size(cases));
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < std::size(cases); ++i) texts.push_back(text_of(cases[i].size, static_cast<unsigned>(i)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    write_file(dir / (std::to_string(i) + ".md"), "old");
    savers.emplace_back([&, i] {
      results[i] = fileio::replace_file((dir / (std::to_string(i) + ".md")).string(),
                                        cases[i].bom ? "\xEF\xBB\xBF" : "", texts[i]);
    });
  }
  for (auto& t : savers) t.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(results[i].error, fileio::SaveError::None) << cases[i].size << ": " << results[i].cause;
    const std::string back = read_file(dir / (std::to_string(i) + ".md"));
    EXPECT_TRUE(back == (cases[i].bom ? "\xEF\xBB\xBF" : "") + texts[i]) << cases[i].size;
  }
  // The same thread saving again, a smaller text after a larger one.
  Harness h;
  for (std::size_t size : {3 * kBlock + 7, kBlock + 1}) {
    const std::string text = text_of(size, 99);
    Outcome out =
        h.call("write_text_file", {{"path", (dir / "again.md").string()}, {"content", text}, {"keepBom", false}});
    ASSERT_TRUE(out.ok) << out.value.dump();
    EXPECT_TRUE(read_file(dir / "again.md") == text) << size;
  }
}

// The descriptors of this process that name a file the system has deleted
// (as /proc shows them: the path followed by " (deleted)").
std::vector<std::string> open_deleted_files() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.ends_with(" (deleted)")) out.push_back(target);
  }
  return out;
}

TEST(WriteTextFile, TheReplacedFileIsLetGoOfAfterTheSave) {
  // A save keeps the file it replaces open past the rename and lets it go on
  // a thread of its own: once that thread is through, no replaced file is
  // held, whether saved once, many times over, or through a link.
  TempDir dir;
  Harness h;
  write_file(dir / "a.md", std::string(1 << 20, 'o'));
  std::filesystem::create_symlink(dir / "a.md", dir / "link.md");
  for (int i = 0; i < 6; ++i) {
    const auto target = dir / (i % 2 ? "link.md" : "a.md");
    Outcome out = h.call("write_text_file",
                         {{"path", target.string()}, {"content", "v" + std::to_string(i)}, {"keepBom", false}});
    ASSERT_TRUE(out.ok) << out.value.dump();
    EXPECT_EQ(read_file(dir / "a.md"), "v" + std::to_string(i));
  }
  fileio::wait_for_released_files();
  EXPECT_EQ(open_deleted_files(), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.md"));
}

TEST(WriteTextFile, KeepsPermissionsLinksAndLongNames) {
  TempDir dir;
  Harness h;
  auto save = [&](const fs::path& p, const std::string& text) {
    return h.call("write_text_file", {{"path", p.string()}, {"content", text}, {"keepBom", false}});
  };
  write_file(dir / "private.md", "old");
  fs::permissions(dir / "private.md", fs::perms(0640));
  ASSERT_TRUE(save(dir / "private.md", "new").ok);
  EXPECT_EQ(fs::status(dir / "private.md").permissions(), fs::perms(0640));
  EXPECT_EQ(read_file(dir / "private.md"), "new");

  // Through a link: the file it points to is replaced, the link stays.
  fs::create_directory(dir / "real");
  write_file(dir / "real" / "target.md", "old");
  fs::create_symlink("real/target.md", dir / "link.md");
  ASSERT_TRUE(save(dir / "link.md", "via link").ok);
  EXPECT_TRUE(fs::is_symlink(dir / "link.md"));
  EXPECT_EQ(read_file(dir / "real" / "target.md"), "via link");
  // A dangling link gets its target created.
  fs::create_symlink("real/new.md", dir / "dangling.md");
  ASSERT_TRUE(save(dir / "dangling.md", "created").ok);
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.md"));
  EXPECT_EQ(read_file(dir / "real" / "new.md"), "created");

  // A name at the system's length limit still saves.
  const std::string long_name = std::string(250, 'n') + ".md";
  ASSERT_TRUE(save(dir / long_name, "long").ok);
  EXPECT_EQ(read_file(dir / long_name), "long");
  std::string cjk;
  for (int i = 0; i < 84; ++i) cjk += "\xE6\x96\x87";  // 252 bytes of 文
  ASSERT_TRUE(save(dir / (cjk + ".md"), "cjk").ok);
  EXPECT_EQ(read_file(dir / (cjk + ".md")), "cjk");

  for (const auto& name : names_in(dir.path())) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
  for (const auto& name : names_in(dir / "real")) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

TEST(WriteTextFile, FailuresLeaveTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  Harness h;
  auto save = [&](const std::string& p, const std::string& text, bool bom = false) {
    return h.call("write_text_file", {{"path", p}, {"content", text}, {"keepBom", bom}});
  };
  struct Case {
    std::string path, message;
  };
  fs::create_directory(dir / "folder.md");
  write_file(dir / "folder.md" / "inside", "kept");
  for (const auto& c : std::vector<Case>{
           {"/", "目标路径没有父目录"},
           {"", "目标路径没有父目录"},
           {(dir / "sub" / "..").string(), "目标路径没有文件名"},
           {(dir / "missing" / "a.md").string(), "写入临时文件失败：" + os_error_text(ENOENT)},
           // The rename over a folder fails: the folder stays as it was.
           {(dir / "folder.md").string(), "替换文件失败：" + os_error_text(EISDIR)},
       }) {
    Outcome out = save(c.path, "x");
    EXPECT_FALSE(out.ok) << c.path;
    EXPECT_EQ(out.value, c.message) << c.path;
  }
  EXPECT_EQ(read_file(dir / "folder.md" / "inside"), "kept");

  // A write that fails half-way (the file size limit of the process is hit).
  write_file(dir / "doc.md", "the old text");
  Outcome big = with_small_file_size_limit([&] { return save((dir / "doc.md").string(), std::string(2 << 20, 'x')); });
  EXPECT_EQ(big.value, "写入临时文件失败：" + os_error_text(EFBIG));
  EXPECT_EQ(read_file(dir / "doc.md"), "the old text");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"doc.md", "folder.md"}));

  // The size limit counts the text, not the mark.
  Outcome over = save((dir / "doc.md").string(), std::string(kLimit + 1, 'a'));
  EXPECT_EQ(over.value, "文档过大（超过 64MB），无法保存");
  EXPECT_EQ(read_file(dir / "doc.md"), "the old text");
  ASSERT_TRUE(save((dir / "doc.md").string(), std::string(kLimit, 'a'), true).ok);
  EXPECT_EQ(fs::file_size(dir / "doc.md"), kLimit + 3);
}

TEST(WriteTextFile, ConcurrentSavesOfOnePathLandInCallOrder) {
  TempDir dir;
  const fs::path target = dir / "doc.md";
  Harness h;
  // Earlier saves are larger, so without ordering they would finish last.
  constexpr int kSaves = 24;
  std::vector<std::optional<Outcome>> replies(kSaves);
  std::atomic<bool> stop{false};
  std::vector<int> seen;
  std::thread watcher([&] {
    while (!stop) {
      std::string text = read_file(target);
      if (text.empty()) continue;  // between open and read of a vanished inode
      int v = std::stoi(text.substr(2));
      if (seen.empty() || seen.back() != v) seen.push_back(v);
    }
  });
  for (int i = 0; i < kSaves; ++i) {
    std::string text = "v-" + std::to_string(i) + "\n" + std::string(static_cast<size_t>(kSaves - i) << 16, 'x');
    h.start("write_text_file", {{"path", target.string()}, {"content", text}, {"keepBom", false}}, &replies[i]);
  }
  h.main.pump_until(
      [&] { return std::all_of(replies.begin(), replies.end(), [](const auto& r) { return r.has_value(); }); });
  stop = true;
  watcher.join();
  for (const auto& r : replies) EXPECT_TRUE(r->ok) << r->value.dump();
  EXPECT_EQ(read_file(target).substr(0, 5), "v-" + std::to_string(kSaves - 1) + "\n");
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "versions went backwards";
}

std::vector<std::string> temp_files_in(const fs::path& dir) {
  std::vector<std::string> temps;
  for (const auto& name : names_in(dir)) {
    if (name.find(".tmp-") != std::string::npos) temps.push_back(name);
  }
  return temps;
}

TEST(WriteTextFile, AKilledSaveLeavesOneWholeVersion) {
  TempDir dir;
  const fs::path target = dir / "doc.md";
  const std::string versions[] = {std::string(1 << 20, 'a'), std::string(2 << 20, 'b')};
  write_file(target, versions[0]);
  std::mt19937 rng(7);
  int kills = 0;
  std::size_t most_left = 0;
  for (int round = 0; round < 12; ++round) {
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(progress[0]);
      Harness h;
      for (int i = 0;; ++i) {
        // Each save is announced as it begins.
        char c = 1;
        if (write(progress[1], &c, 1) != 1) _exit(1);
        h.call("write_text_file", {{"path", target.string()}, {"content", versions[i % 2]}, {"keepBom", false}});
      }
    }
    close(progress[1]);
    // Let a random number of saves complete, then kill during a later one,
    // at some point after it began.
    int saves = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int i = 0; i <= saves; ++i) {
      char c;
      ASSERT_EQ(read(progress[0], &c, 1), 1);
    }
    usleep(std::uniform_int_distribution<int>(0, 60000)(rng));
    kill(child, SIGKILL);
    ++kills;
    int status = 0;
    waitpid(child, &status, 0);
    close(progress[0]);
    std::string now = read_file(target);
    EXPECT_TRUE(now == versions[0] || now == versions[1]) << "round " << round << ": " << now.size() << " bytes";
    // Each new process's first save clears what the killed ones left.
    most_left = std::max(most_left, temp_files_in(dir.path()).size());
  }
  // One more process saves once, as the next start of the editor would.
  pid_t last = fork();
  ASSERT_GE(last, 0);
  if (last == 0) {
    Harness h;
    Outcome out = h.call("write_text_file", {{"path", target.string()}, {"content", versions[0]}, {"keepBom", false}});
    _exit(out.ok ? 0 : 1);
  }
  int status = 0;
  waitpid(last, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto left = temp_files_in(dir.path());
  std::cout << "[ killed ] " << kills << " saves; temporary files left: " << left.size() << " (at most " << most_left
            << " between kills)\n";
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_EQ(read_file(target), versions[0]);
}

TEST(WriteTextFile, StaleTemporaryFilesOfTheSameDocumentAreRemoved) {
  TempDir dir;
  const std::uint64_t start = fileio::process_start_ns();
  const long own = static_cast<long>(getpid());
  // A process id that no process has: beyond the system's largest.
  const long gone = 4194304 + 17;
  const long other_live = static_cast<long>(getppid());
  struct Entry {
    std::string name;
    bool removed;
  };
  const std::vector<Entry> entries = {
      {fileio::temp_file_name("doc.md", gone, start - 1000), true},         // an ended process's
      {fileio::temp_file_name("doc.md", own, start - 1000), true},          // an earlier process with this id
      {fileio::temp_file_name("doc.md", own, start + 1000), false},         // this process's own, under way
      {fileio::temp_file_name("doc.md", other_live, start - 1000), false},  // a live process's save
      {fileio::temp_file_name("other.md", gone, start - 1000), false},      // another document's
      {".doc.md.tmp-" + std::to_string(gone) + "-x", false},                // not the pattern
      {".doc.md.tmp-" + std::to_string(gone), false},
      {"doc.md.tmp-" + std::to_string(gone) + "-5", false},
  };
  for (const auto& e : entries) write_file(dir / e.name, "partial");
  // A folder or a link under a stale name is never removed.
  fs::create_directory(dir / fileio::temp_file_name("doc.md", gone, start - 2000));
  fs::create_symlink("doc.md", dir / fileio::temp_file_name("doc.md", gone, start - 3000));

  Harness h;
  Outcome out =
      h.call("write_text_file", {{"path", (dir / "doc.md").string()}, {"content", "new"}, {"keepBom", false}});
  ASSERT_TRUE(out.ok) << out.value.dump();
  for (const auto& e : entries) EXPECT_EQ(fs::exists(dir / e.name), !e.removed) << e.name;
  EXPECT_TRUE(fs::is_directory(dir / fileio::temp_file_name("doc.md", gone, start - 2000)));
  EXPECT_TRUE(fs::is_symlink(dir / fileio::temp_file_name("doc.md", gone, start - 3000)));
  EXPECT_EQ(read_file(dir / "doc.md"), "new");

  // A long name's shortened temporary name is recognised too.
  const std::string long_name = std::string(250, 'n') + ".md";
  const std::string stale_long = fileio::temp_file_name(long_name, gone, start - 1000);
  EXPECT_EQ(fileio::parse_temp_file_name(stale_long, long_name)->pid, gone);
  EXPECT_FALSE(fileio::parse_temp_file_name(stale_long, "n.md"));
}

TEST(WriteTextFile, RefusesToReplaceWhatIsNotARegularFile) {
  TempDir dir;
  Harness h;
  ASSERT_EQ(mkfifo((dir / "pipe.md").c_str(), 0600), 0);
  fs::create_symlink("pipe.md", dir / "to-pipe.md");
  for (const char* name : {"pipe.md", "to-pipe.md"}) {
    Outcome out = h.call("write_text_file", {{"path", (dir / name).string()}, {"content", "x"}, {"keepBom", false}});
    EXPECT_FALSE(out.ok) << name;
    EXPECT_EQ(out.value, "目标不是普通文件（可能是管道或设备），未保存") << name;
  }
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "pipe.md")));
  EXPECT_TRUE(fs::is_symlink(dir / "to-pipe.md"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"pipe.md", "to-pipe.md"}));
}

TEST(StatFile, NeverFails) {
  TempDir dir;
  write_file(dir / "a.md", "12345");
  timespec times[2] = {{1, 999'000'000}, {1, 999'000'000}};  // 1970-01-01 00:00:01.999
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "a.md").c_str(), times, 0), 0);
  write_file(dir / "old.md", "");
  timespec before[2] = {{-5, 0}, {-5, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "old.md").c_str(), before, 0), 0);

  Harness h;
  auto stat = [&](const std::string& p) { return h.call("stat_file", {{"path", p}}); };
  // The three fields of the record come first, in order; the stamp follows.
  auto without_stamp = [](Json v) {
    EXPECT_TRUE(v.contains("stamp"));
    v.erase("stamp");
    return v.dump();
  };
  EXPECT_EQ(without_stamp(stat((dir / "a.md").string()).value), R"({"exists":true,"mtimeMs":1999,"size":5})");
  EXPECT_EQ(without_stamp(stat((dir / "old.md").string()).value), R"({"exists":true,"mtimeMs":0,"size":0})");
  EXPECT_NE(stat((dir / "a.md").string()).value["stamp"], "");
  for (const std::string& missing : {(dir / "nope.md").string(), std::string(""), std::string(5000, 'x')}) {
    Outcome out = stat(missing);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.value.dump(), R"({"exists":false,"mtimeMs":0,"size":0,"stamp":""})");
  }
  Outcome folder = stat(dir.path().string());
  EXPECT_EQ(folder.value["exists"], true);
}

// Waits until the system's clock for file times has moved past the change
// time of `path` (it advances in coarse steps), so that a write now gives the
// file a change time of its own.
void wait_for_a_later_change_time(const fs::path& path) {
  struct stat doc;
  ASSERT_EQ(::stat(path.c_str(), &doc), 0);
  const fs::path probe = path.parent_path() / ".probe";
  for (;;) {
    write_file(probe, "x");
    struct stat now;
    ASSERT_EQ(::stat(probe.c_str(), &now), 0);
    if (now.st_ctim.tv_sec != doc.st_ctim.tv_sec || now.st_ctim.tv_nsec != doc.st_ctim.tv_nsec) break;
  }
  fs::remove(probe);
}

// What another program does to a file between two looks of ours: each
// leaves a different stamp, even when size and modification time stay.
TEST(StatFile, TheStampSeesEveryOutsideWrite) {
  TempDir dir;
  Harness h;
  const fs::path doc = dir / "doc.md";
  write_file(doc, "first text");
  auto stamp = [&] { return h.call("stat_file", {{"path", doc.string()}}).value["stamp"].get<std::string>(); };
  auto mtime = [&] {
    struct stat st;
    stat(doc.c_str(), &st);
    return st.st_mtim;
  };
  const std::string seen = stamp();
  EXPECT_EQ(stamp(), seen);  // nothing happened, nothing differs

  struct Case {
    const char* what;
    std::function<void()> outside;
  };
  const Case cases[] = {
      // cp -p, rsync -t: the same size, the modification time put back.
      {"rewritten in place, time put back",
       [&] {
         const timespec before = mtime();
         write_file(doc, "other text");
         const timespec times[2] = {before, before};
         utimensat(AT_FDCWD, doc.c_str(), times, 0);
       }},
      {"replaced by another file of the same size and time",
       [&] {
         const timespec before = mtime();
         write_file(dir / "new.md", "third text");
         const timespec times[2] = {before, before};
         utimensat(AT_FDCWD, (dir / "new.md").c_str(), times, 0);
         fs::rename(dir / "new.md", doc);
       }},
      {"appended to", [&] { write_file(doc, read_file(doc) + "!"); }},
  };
  for (const auto& c : cases) {
    const std::string before = stamp();
    wait_for_a_later_change_time(doc);
    c.outside();
    EXPECT_NE(stamp(), before) << c.what;
  }
}

TEST(WriteTextFile, WithAnExpectedStampOnlyTheFileLastSeenIsReplaced) {
  TempDir dir;
  Harness h;
  const fs::path doc = dir / "doc.md";
  write_file(doc, "disk text");
  auto stat = [&] { return h.call("stat_file", {{"path", doc.string()}}).value; };
  auto save = [&](const std::string& text, const std::string& expected) {
    return h.call("write_text_file",
                  {{"path", doc.string()}, {"content", text}, {"keepBom", false}, {"expectStamp", expected}});
  };

  // Unchanged since it was seen: written, and the reply is the new state.
  Outcome first = save("mine", stat()["stamp"]);
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(first.value["written"], true);
  EXPECT_EQ(first.value["stat"], stat());
  EXPECT_EQ(read_file(doc), "mine");
  const std::string mine = first.value["stat"]["stamp"];

  // Another program writes the same number of bytes and puts the time back.
  struct stat before;
  ASSERT_EQ(::stat(doc.c_str(), &before), 0);
  wait_for_a_later_change_time(doc);
  write_file(doc, "them");
  const timespec times[2] = {before.st_mtim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, doc.c_str(), times, 0), 0);
  Outcome refused = save("mine again", mine);
  ASSERT_TRUE(refused.ok) << refused.value.dump();
  EXPECT_EQ(refused.value["written"], false);
  EXPECT_EQ(refused.value["stat"], stat());
  EXPECT_EQ(read_file(doc), "them");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"doc.md"}));

  // A file that is gone is written again: nothing of anybody is overwritten.
  fs::remove(doc);
  Outcome recreated = save("back", mine);
  EXPECT_EQ(recreated.value["written"], true);
  EXPECT_EQ(read_file(doc), "back");

  // Without the argument the reply keeps its old shape.
  Outcome plain = h.call("write_text_file", {{"path", doc.string()}, {"content", "x"}, {"keepBom", false}});
  EXPECT_TRUE(plain.ok);
  EXPECT_TRUE(plain.value.is_null());
}

TEST(WriteTextFile, AReadOnlyFileIsNotReplaced) {
  TempDir dir;
  Harness h;
  const fs::path doc = dir / "locked.md";
  write_file(doc, "keep me");
  fs::permissions(doc, fs::perms(0444));
  const std::string stamp = h.call("stat_file", {{"path", doc.string()}}).value["stamp"];
  for (bool guarded : {false, true}) {
    Json args = {{"path", doc.string()}, {"content", "overwritten"}, {"keepBom", false}};
    if (guarded) args["expectStamp"] = stamp;
    Outcome out = h.call("write_text_file", args);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.value, "文件为只读，未保存");
  }
  EXPECT_EQ(read_file(doc), "keep me");
  EXPECT_EQ(fs::status(doc).permissions(), fs::perms(0444));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"locked.md"}));
  // Writable again, it is saved as usual.
  fs::permissions(doc, fs::perms(0644));
  EXPECT_TRUE(h.call("write_text_file", {{"path", doc.string()}, {"content", "new"}, {"keepBom", false}}).ok);
  EXPECT_EQ(read_file(doc), "new");
}

TEST(SaveTargets, FolderAndNameOfAPath) {
  struct Case {
    std::string path;
    bool has_parent;
    std::string parent;
    bool has_name;
    std::string name;
  };
  for (const auto& c : std::vector<Case>{
           {"/a/b.md", true, "/a", true, "b.md"},
           {"b.md", true, "", true, "b.md"},
           {"./b.md", true, ".", true, "b.md"},
           {"/b.md", true, "/", true, "b.md"},
           {"a//b.md/", true, "a", true, "b.md"},
           {"a/b.md/.", true, "a", true, "b.md"},
           {"a/..", true, "a", false, ""},
           {".", true, "", false, ""},
           {"/", false, "", false, ""},
           {"", false, "", false, ""},
       }) {
    auto p = split_path(c.path);
    EXPECT_EQ(p.folder.has_value(), c.has_parent) << c.path;
    EXPECT_EQ(p.folder.value_or(""), c.parent) << c.path;
    EXPECT_EQ(p.file_name.has_value(), c.has_name) << c.path;
    EXPECT_EQ(p.file_name.value_or(""), c.name) << c.path;
  }
  EXPECT_EQ(fileio::temp_file_name("notes.md", 4120, 17), ".notes.md.tmp-4120-17");
  const std::string shortened = fileio::temp_file_name(std::string(300, 'n'), 4120, 1734000000000000000ull);
  EXPECT_EQ(shortened.size(), 255u);
  EXPECT_EQ(shortened.rfind(".n", 0), 0u);
}

}  // namespace
}  // namespace vt
