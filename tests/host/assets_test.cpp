// Asset folder, safe and unique file names, the relative link and reading
// files as Base64, through the command table and on real temporary folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <set>
#include <thread>

#include "commands/assets.hpp"
#include "lib/base64.hpp"
#include "platform/core/regular_file.hpp"
#include "support/test_support.hpp"

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::Harness;
using test::TempDir;

// Turns a path built with the fs::path operators into the string form that the commands and
// asset_link take.
std::string str(const fs::path& p) { return p.string(); }

void expect_ok(const Outcome& o, const Json& value) {
  // ASSERT stops the test at the first failed call and prints the reply's JSON, so a wrong error
  // shows as its own message and not as a value mismatch.
  ASSERT_TRUE(o.ok) << o.value.dump();
  EXPECT_EQ(o.value, value);
}

void expect_failure(const Outcome& o, std::string_view starts_with) {
  ASSERT_FALSE(o.ok) << o.value.dump();
  // Only the start of the message is compared, because several messages add the OS's error text
  // after a fixed prefix, and that text differs from one system to another.
  EXPECT_TRUE(o.message().starts_with(starts_with)) << o.message();
}

TEST(Assets, SafeFileNames) {
  // Each pair is the input and the expected name. Only the last path segment is kept, so
  // "a/b\\c:d?.png" keeps "c:d?.png", and ':' and '?' become '_'. A name left with only dots and
  // spaces becomes "file". Trailing dots and spaces are cut, but leading spaces stay. Device names
  // before the first dot get a leading '_' in any case ("Lpt1", "con.tar.gz"), while "console",
  // "COM10" and ".con" do not. Control bytes, the C1 range among them, become '_'.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b\\c:d?.png", "c_d_.png"},
      {"a\"b*c<d>e|f.png", "a_b_c_d_e_f.png"},
      {". . .", "file"},
      {"", "file"},
      {".", "file"},
      {"/", "file"},
      {"C:\\", "file"},
      {"a/..", "file"},
      {"dir/./", "dir"},
      {"report. . .", "report"},
      {"  lead.png  ", "  lead.png"},
      {"nul.txt", "_nul.txt"},
      {"COM0.png", "_COM0.png"},
      {"Lpt1", "_Lpt1"},
      {"con.tar.gz", "_con.tar.gz"},
      {"aux. ", "_aux"},
      {"console.png", "console.png"},
      {"COM10.png", "COM10.png"},
      {".con", ".con"},
      {"tab\there\x7f.png", "tab_here_.png"},
      {"c1\xc2\x85\xc2\x9f\xc2\xa0.png", "c1__\xc2\xa0.png"},  // U+0085, U+009F replaced; U+00A0 stays
      {"周报 图.png", "周报 图.png"},
  };
  // The loop shares one assertion, so `<< in` names the input that failed.
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_name(in), out) << in;
}

TEST(Assets, SavedNamesAreUniqueAndLinksRelative) {
  TempDir dir;
  Harness h;
  // A non-ASCII stem checks that the folder name "周报.assets" and the link keep the UTF-8 bytes as
  // they are.
  const std::string doc = str(dir / "周报.md");
  const std::string png = encode_base64("PNGDATA");
  // Saving the same name three times takes the plain name first and then the next free suffix:
  // image.png, image-1.png, image-2.png. Each returned link starts with the folder name, relative
  // to the document.
  for (const char* expected : {"周报.assets/image.png", "周报.assets/image-1.png", "周报.assets/image-2.png"}) {
    expect_ok(h.call("save_bytes_to_assets", {{"docPath", doc}, {"fileName", "image.png"}, {"base64", png}}), expected);
  }
  EXPECT_EQ(test::read_file(dir / "周报.assets" / "image-2.png"), "PNGDATA");

  // Suffixes go before the last extension; a dot name has no extension.
  const std::pair<std::string, std::string> suffixed[] = {{"archive.tar.gz", "archive.tar-1.gz"}, {".png", ".png-1"}};
  for (const auto& [name, second] : suffixed) {
    // The first save takes the plain name, so the second one has to pick a suffix.
    // "archive.tar.gz" splits at its last dot, and ".png" counts as a stem with no extension.
    h.call("save_bytes_to_assets", {{"docPath", doc}, {"fileName", name}, {"base64", png}});
    expect_ok(h.call("save_bytes_to_assets", {{"docPath", doc}, {"fileName", name}, {"base64", png}}),
              "周报.assets/" + second);
  }

  // The stem drops only the last extension; a document path without a file
  // name uses "assets"; a bare file name is resolved against the current folder.
  EXPECT_EQ(asset_link(str(dir / "notes.final.md"), dir / "x" / "a b.png"), "notes.final.assets/a b.png");
  EXPECT_EQ(asset_link(str(dir / ".md"), "x/p.png"), ".md.assets/p.png");
  // "sub/.." has no file name, so the stem "assets" is used in sub. assets_dir_for also creates
  // the folder, as the next line checks.
  EXPECT_EQ(str(assets_dir_for(str(dir / "sub" / "..")).value()), str(dir / "sub" / "assets.assets"));
  EXPECT_TRUE(fs::is_directory(dir / "sub" / "assets.assets"));
}

TEST(Assets, FolderFailures) {
  TempDir dir;
  // An empty path and the root both have no parent folder and give the same message.
  EXPECT_EQ(assets_dir_for("").error().message, "文档路径没有父目录");
  EXPECT_EQ(assets_dir_for("/").error().message, "文档路径没有父目录");
  // A regular file already stands at the folder's name, so creating the folder fails with the
  // creation prefix.
  test::write_file(dir / "taken.assets", "a file, not a folder");
  auto r = assets_dir_for(str(dir / "taken.md"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message.starts_with("创建资源目录失败：")) << r.error().message;
}

TEST(Assets, ThousandTakenNamesIsTheEnd) {
  TempDir dir;
  test::write_file(dir / "photo.png", "");
  // With photo.png and photo-1 up to photo-998 taken, photo-999.png is the only candidate still
  // free.
  for (int i = 1; i <= 998; ++i) test::write_file(dir / ("photo-" + std::to_string(i) + ".png"), "");
  auto last = write_unique_file(dir.path(), "photo.png", "new");
  ASSERT_TRUE(last.ok()) << last.error().message;
  EXPECT_EQ(last.value().filename(), "photo-999.png");
  // Now all 1000 candidates (the plain name and suffixes 1 to 999) are taken, so the write fails
  // instead of overwriting one.
  EXPECT_EQ(write_unique_file(dir.path(), "photo.png", "x").error().message, "资源文件名冲突过多");
  EXPECT_EQ(test::read_file(dir / "photo.png"), "");  // never overwritten
}

TEST(Assets, ConcurrentWritersOfOneNameEachGetAFile) {
  TempDir dir;
  constexpr int kThreads = 16;
  std::vector<std::string> written(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // All sixteen threads ask for "same.png" at once. A thread that fails leaves its slot in
      // written empty.
      auto r = write_unique_file(dir.path(), "same.png", "content " + std::to_string(i));
      if (r.ok()) written[i] = r.value().filename().string();
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> names(written.begin(), written.end());
  // The set drops duplicates, so its size equals kThreads only if no two threads got the same
  // name.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads));
  EXPECT_FALSE(names.contains(""));
  // Each file holding its own thread's text shows that no writer wrote into a name another one
  // claimed.
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(test::read_file(dir / written[i]), "content " + std::to_string(i));
}

TEST(Assets, PartlyWrittenFileIsRemoved) {
  TempDir dir;
  // A file size limit makes the write fail half way, as a full disk would.
  struct sigaction ignore {
  }, old{};
  // Without this, passing the size limit raises SIGXFSZ and ends the test process. Ignored, it
  // turns into a failed write call.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // A 4096-byte limit against a 100000-byte payload lets the write start and then fail part way.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  auto r = write_unique_file(dir.path(), "big.bin", std::string(100000, 'x'));
  // The limit and the handler are restored before any ASSERT, so a failure cannot leave them in
  // place for the tests that follow.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message.starts_with("写入资源文件失败：")) << r.error().message;
  // The partial file was removed, so the name is free again.
  EXPECT_FALSE(fs::exists(dir / "big.bin"));
}

TEST(Assets, SizeLimitIsInclusive) {
  TempDir dir;
  Harness h;
  const std::string doc = str(dir / "doc.md");
  // A file of exactly ASSET_SIZE_LIMIT bytes, and one a byte longer, are run through all three
  // commands.
  const std::string exact(ASSET_SIZE_LIMIT, 'a');
  test::write_file(dir / "exact.bin", exact);
  test::write_file(dir / "over.bin", exact + "b");

  expect_ok(h.call("copy_to_assets", {{"source", str(dir / "exact.bin")}, {"docPath", doc}}), "doc.assets/exact.bin");
  EXPECT_EQ(fs::file_size(dir / "doc.assets" / "exact.bin"), ASSET_SIZE_LIMIT);

  // Each failing case uses a fresh document, so the folder check below sees only what that call
  // created.
  const std::string other_doc = str(dir / "other.md");
  expect_failure(h.call("copy_to_assets", {{"source", str(dir / "over.bin")}, {"docPath", other_doc}}),
                 "文件过大（超过 32MB），无法作为资源复制");
  // copy_to_assets makes the folder before it looks at the source's size, so a refused copy still
  // leaves other.assets behind.
  EXPECT_TRUE(fs::is_directory(dir / "other.assets"));  // the folder comes first and stays

  const Outcome read = h.call("read_file_base64", {{"path", str(dir / "exact.bin")}});
  ASSERT_TRUE(read.ok);
  // get_ref throws unless the value is a string, so this also checks the reply's type.
  EXPECT_EQ(read.value.get_ref<const std::string&>(), encode_base64(exact));
  expect_failure(h.call("read_file_base64", {{"path", str(dir / "over.bin")}}), "文件过大（超过 32MB）");

  const std::string third_doc = str(dir / "third.md");
  expect_ok(h.call("save_bytes_to_assets",
                   {{"docPath", third_doc}, {"fileName", "exact.bin"}, {"base64", encode_base64(exact)}}),
            "third.assets/exact.bin");
  const std::string fourth_doc = str(dir / "fourth.md");
  // save_bytes_to_assets checks the decoded size before it makes anything, so fourth.assets never
  // appears.
  expect_failure(h.call("save_bytes_to_assets",
                        {{"docPath", fourth_doc}, {"fileName", "o.bin"}, {"base64", encode_base64(exact + "b")}}),
                 "内容过大（超过 32MB），无法保存为资源文件");
  EXPECT_FALSE(fs::exists(dir / "fourth.assets"));  // nothing created
}

TEST(Assets, OnlyRegularFilesAreRead) {
  TempDir dir;
  Harness h;
  const std::string doc = str(dir / "doc.md");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Reading either would never end (a FIFO without writer blocks, /dev/zero
  // never ends); both are refused from the open handle.
  for (const std::string& source : {str(dir / "fifo"), std::string("/dev/zero"), str(dir.path())}) {
    expect_failure(h.call("copy_to_assets", {{"source", source}, {"docPath", doc}}), "读取源文件失败：");
    expect_failure(h.call("read_file_base64", {{"path", source}}), "读取文件失败：");
  }
  // The copies made doc.assets before they read their sources, but each refusal left it empty.
  EXPECT_TRUE(fs::is_empty(dir / "doc.assets"));
}

TEST(Assets, ReadFileBase64) {
  TempDir dir;
  Harness h;
  // Empty bytes give empty text. Two bytes fill three characters and one '='.
  const std::pair<std::string, std::string> cases[] = {{"", ""}, {"abc", "YWJj"}, {"ab", "YWI="}};
  for (const auto& [bytes, text] : cases) {
    test::write_file(dir / "f", bytes);
    expect_ok(h.call("read_file_base64", {{"path", str(dir / "f")}}), text);
  }
  const Outcome missing = h.call("read_file_base64", {{"path", str(dir / "missing")}});
  // The expected text is built from the OS's own text for ENOENT, so it matches whatever wording
  // the platform uses.
  expect_failure(missing, "读取文件失败：" + vt::os_error_text(ENOENT));
}

TEST(Assets, SaveBytesRefusesBadBase64BeforeCreatingAnything) {
  TempDir dir;
  Harness h;
  // "QUJDR" has five characters, one past a full group, so it fails on length. "QQ-=" has a valid
  // length, but '-' is outside the standard alphabet.
  const std::pair<std::string, std::string> cases[] = {{"QUJDR", "base64 长度非法"}, {"QQ-=", "base64 内容非法"}};
  for (const auto& [text, message] : cases) {
    expect_failure(
        h.call("save_bytes_to_assets", {{"docPath", str(dir / "d.md")}, {"fileName", "x.png"}, {"base64", text}}),
        message);
  }
  // Neither refusal created the document's folder.
  EXPECT_FALSE(fs::exists(dir / "d.assets"));
  // The lenient decoder takes line breaks and joined padded texts.
  expect_ok(
      h.call("save_bytes_to_assets", {{"docPath", str(dir / "d.md")}, {"fileName", "x.bin"}, {"base64", "QQ==\nQUI="}}),
      "d.assets/x.bin");
  // "QQ==" gives "A" and "QUI=" gives "AB", so the two joined texts decode to "AAB".
  EXPECT_EQ(test::read_file(dir / "d.assets" / "x.bin"), "AAB");
}

TEST(Assets, ArgumentsAreDecodedInOrder) {
  Harness h;
  // fileName is a number and docPath is missing. The error names docPath, so docPath is read
  // before fileName.
  const Outcome o = h.call("save_bytes_to_assets", {{"fileName", 5}, {"base64", ""}});
  expect_failure(o, "invalid args `docPath` for command `save_bytes_to_assets`");
}

}  // namespace
}  // namespace vt
