/*
 * Tests how the program registers itself as an opener of Markdown files in two ways. One builds
 * the `reg add` argument lists for the HKCU registry from a program path. The other writes a
 * desktop entry into a temporary desktop session and checks it with `desktop-file-validate` and
 * `gio`. `DesktopSession` points the XDG variables and HOME into a temporary folder for each test
 * and restores them afterwards. Its `tool` runs those external commands with a time limit.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/file_association.hpp"
#include "platform/core/process.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;

namespace vt {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

using Lists = std::vector<std::vector<std::string>>;

// The whole vector is compared, so both the contents and the order of the eight writes are fixed:
// the ProgId name, its open command and icon, then OpenWithProgids and SupportedTypes for ".md"
// and then ".markdown", and last the Applications open command.
TEST(RegistryArguments, EightWritesInOrder) {
  const std::string p = "C:\\Program Files\\Vantorel\\vantorel.exe";
  const std::string cmd = "\"C:\\Program Files\\Vantorel\\vantorel.exe\" \"%1\"";
  const Lists expected = {
      {"add", "HKCU\\Software\\Classes\\Vantorel.md", "/ve", "/d", "Markdown 文档", "/f"},
      {"add", "HKCU\\Software\\Classes\\Vantorel.md\\shell\\open\\command", "/ve", "/d", cmd, "/f"},
      {"add", "HKCU\\Software\\Classes\\Vantorel.md\\DefaultIcon", "/ve", "/d",
       "\"C:\\Program Files\\Vantorel\\vantorel.exe\",0", "/f"},
      {"add", "HKCU\\Software\\Classes\\.md\\OpenWithProgids", "/v", "Vantorel.md", "/t", "REG_SZ", "/d", "", "/f"},
      {"add", "HKCU\\Software\\Classes\\Applications\\vantorel.exe\\SupportedTypes", "/v", ".md", "/t", "REG_SZ", "/d",
       "", "/f"},
      {"add", "HKCU\\Software\\Classes\\.markdown\\OpenWithProgids", "/v", "Vantorel.md", "/t", "REG_SZ", "/d", "",
       "/f"},
      {"add", "HKCU\\Software\\Classes\\Applications\\vantorel.exe\\SupportedTypes", "/v", ".markdown", "/t", "REG_SZ",
       "/d", "", "/f"},
      {"add", "HKCU\\Software\\Classes\\Applications\\vantorel.exe\\shell\\open\\command", "/ve", "/d", cmd, "/f"},
  };
  EXPECT_EQ(reg_add_argument_lists(p), expected);
}

// The cases cover a plain path, one with mixed separators, spaces and CJK characters, and "C:\\".
// That last path has no file name, and the expected name for it is "vantorel.exe"; the quoting
// still wraps the path exactly as given.
TEST(RegistryArguments, ProgramNamesAndQuoting) {
  struct Case {
    std::string path, file_name, command, icon;
  } cases[] = {
      {"D:\\copy\\vt.exe", "vt.exe", "\"D:\\copy\\vt.exe\" \"%1\"", "\"D:\\copy\\vt.exe\",0"},
      {"C:/mixed\\笔记 工具/编辑器.exe", "编辑器.exe", "\"C:/mixed\\笔记 工具/编辑器.exe\" \"%1\"",
       "\"C:/mixed\\笔记 工具/编辑器.exe\",0"},
      {"C:\\", "vantorel.exe", "\"C:\\\" \"%1\"", "\"C:\\\",0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(program_file_name(c.path), c.file_name);
    EXPECT_EQ(open_command(c.path), c.command);
    EXPECT_EQ(icon_value(c.path), c.icon);
    // The Applications keys are named by the file name alone.
    EXPECT_EQ(reg_add_argument_lists(c.path)[7][1],
              "HKCU\\Software\\Classes\\Applications\\" + c.file_name + "\\shell\\open\\command");
  }
}

// A desktop session of its own: data, configuration and home in temporary
// folders.
class DesktopSession : public ::testing::Test {
 protected:
  // Each variable's old value is saved first, as nullopt when it was unset, so TearDown can put it
  // back or remove it. XDG_DATA_DIRS points into the temporary folder so handlers from outside the
  // session are not listed.
  void SetUp() override {
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "HOME"}) {
      const char* old = getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (tmp / "system").c_str(), 1);
    setenv("HOME", tmp.path().c_str(), 1);
    // The entry and mimeinfo.cache are expected here, under $XDG_DATA_HOME/applications.
    apps = tmp / "data" / "applications";
  }
  // Variables that were unset before SetUp are unset again rather than set to an empty string, so
  // later tests see the original environment.
  void TearDown() override {
    for (const auto& [k, v] : saved_) {
      if (v)
        setenv(k.c_str(), v->c_str(), 1);
      else
        unsetenv(k.c_str());
    }
  }

  // argv[0] is the program and the rest are its arguments. The 60-second limit makes a hung tool
  // fail the test instead of blocking it.
  static ProcessResult tool(std::vector<std::string> argv) {
    ProcessRequest r;
    r.program = argv[0];
    r.args.assign(argv.begin() + 1, argv.end());
    r.time_limit = std::chrono::seconds(60);
    return run_process(r);
  }

  TempDir tmp;
  fs::path apps;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The existing default handler and mimeapps.list are written first. Registration must then list
// this program for both MIME types while leaving that default and that file byte for byte as they
// were.
TEST_F(DesktopSession, RegistrationOffersTheProgramWithoutTakingTheDefault) {
  // The user already chose another program for Markdown.
  fs::create_directories(apps);
  write_file(apps / "other.desktop",
             "[Desktop Entry]\nType=Application\nName=Other\nExec=true %f\n"
             "MimeType=text/markdown;\n");
  fs::create_directories(tmp / "config");
  write_file(tmp / "config" / "mimeapps.list", "[Default Applications]\ntext/markdown=other.desktop\n");

  test::Harness h;
  Outcome o = h.call("register_file_association");
  ASSERT_TRUE(o.ok) << o.value;
  const fs::path entry = apps / std::string(kDesktopFileName);
  EXPECT_NE(o.message().find(entry.string()), std::string::npos) << o.message();
  EXPECT_NE(o.message().find("默认应用没有更改"), std::string::npos) << o.message();

  ProcessResult valid = tool({"desktop-file-validate", entry.string()});
  EXPECT_EQ(valid.exit_code, 0) << valid.out << valid.err;
  // Empty combined output means the validator raised not even a warning.
  EXPECT_EQ(valid.out + valid.err, "");
  // The Exec line names this very executable.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  // The Exec line quotes the absolute path of the running test binary and takes %F, a list of
  // files.
  EXPECT_NE(read_file(entry).find("Exec=\"" + self + "\" %F\n"), std::string::npos) << read_file(entry);

  for (const char* type : {"text/markdown", "text/x-markdown"}) {
    ProcessResult mime = tool({"gio", "mime", type});
    ASSERT_EQ(mime.exit_code, 0) << mime.err;
    auto registered = mime.out.find("Registered applications:");
    ASSERT_NE(registered, std::string::npos) << mime.out;
    EXPECT_NE(mime.out.find(std::string(kDesktopFileName), registered), std::string::npos) << mime.out;
  }
  ProcessResult markdown = tool({"gio", "mime", "text/markdown"});
  EXPECT_NE(markdown.out.find("Default application for “text/markdown”: other.desktop"), std::string::npos)
      << markdown.out;
  EXPECT_EQ(read_file(tmp / "config" / "mimeapps.list"), "[Default Applications]\ntext/markdown=other.desktop\n");

  // The desktop's cache of handlers was brought up to date.
  EXPECT_NE(read_file(apps / "mimeinfo.cache").find("text/markdown=" + std::string(kDesktopFileName)),
            std::string::npos)
      << read_file(apps / "mimeinfo.cache");

  // A second registration replaces the entry and leaves no temporary file.
  ASSERT_TRUE(h.call("register_file_association").ok);
  // A second registration over an existing entry must leave no name containing ".tmp" in the
  // folder.
  for (const auto& f : fs::directory_iterator(apps)) {
    EXPECT_EQ(f.path().filename().string().find(".tmp"), std::string::npos) << f.path();
  }
}

// Program paths with the characters the Exec rules treat specially: the
// desktop launches exactly that program with exactly the file.
TEST_F(DesktopSession, ExecLineSurvivesAwkwardProgramPaths) {
  // The document's name has a space and CJK characters, so the launched program must receive it as
  // one argument.
  const fs::path doc = tmp / "文档 one.md";
  write_file(doc, "# x\n");
  const std::string names[] = {"with space", "quote\"d",  "dollar$HOME",    "back\\slash",
                               "tick`id`",   "中文 目录", "semi;colon&(x)", "'single'"};
  int i = 0;
  for (const auto& name : names) {
    fs::path dir = tmp / "progs" / name;
    fs::create_directories(dir);
    fs::path out = tmp / ("out" + std::to_string(i));
    // The script writes $0 and its arguments one per line into a ".part" file and then renames it.
    // The wait below therefore sees the output file only once it is complete.
    fs::path prog = dir / "run me.sh";
    write_file(prog, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + out.string() + ".part'\nmv '" + out.string() +
                         ".part' '" + out.string() + "'\n");
    fs::permissions(prog, fs::perms::owner_all);
    // Each program gets its own entry folder, numbered by i, so no entry overwrites another.
    fs::path folder = tmp / ("apps" + std::to_string(i++));
    auto written = write_desktop_entry(folder.string(), prog.string());
    ASSERT_TRUE(written.ok()) << written.error().message;

    ProcessResult valid = tool({"desktop-file-validate", written.value()});
    EXPECT_EQ(valid.exit_code, 0) << name << ": " << valid.out << valid.err;
    ProcessResult launched = tool({"gio", "launch", written.value(), doc.string()});
    ASSERT_EQ(launched.exit_code, 0) << name << ": " << launched.err;
    // The launched program finishes on its own; wait for what it wrote.
    for (int tries = 0; tries < 1000 && !fs::exists(out); ++tries) usleep(10000);
    // The expected output is the program's own path followed by the document's path, each on its
    // own line.
    EXPECT_EQ(read_file(out), prog.string() + "\n" + doc.string() + "\n") << name;
  }

  // What cannot be written exactly is not written.
  for (const std::string& bad :
       {std::string("/opt/per%cent/v"), std::string("/opt/line\nbreak/v"), std::string("/opt/\xFF/v")}) {
    // These three paths contain a percent sign, a line break, and the byte 0xFF, which is not
    // UTF-8. Each must be refused with a message starting with the given prefix (`rfind` at
    // position 0 tests that), and no entry file may appear.
    fs::path folder = tmp / "refused";
    auto r = write_desktop_entry(folder.string(), bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message.rfind("无法定位程序位置：", 0), 0u) << r.error().message;
    EXPECT_FALSE(fs::exists(folder / std::string(kDesktopFileName)));
  }
}

}  // namespace
}  // namespace vt
