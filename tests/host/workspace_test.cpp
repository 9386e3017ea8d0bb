// The folder commands on temporary folders: listing, creating, the
// no-replace rename, the trash in a private XDG data folder, and revealing
// through a private session bus.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/core/fs_ops.hpp"
#include "platform/core/regular_file.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using vt::Json;
using vt::test::Harness;
using vt::test::read_file;
using vt::test::TempDir;
using vt::test::write_file;

namespace {

// GLib reads the XDG folders once per process, so this process gets private
// ones before anything asks: its own trash, and applications and defaults
// that know only the test's folder handler.
struct PrivateDesktop {
  // Runs once, at static initialisation, before any test touches GLib. It builds a private root
  // holding a handler script and a desktop entry for it, plus a mimeapps.list that makes the entry
  // the default for inode/directory. It then points HOME and the XDG folders at that root. The
  // script writes its first argument, with no newline, to open-folder.sh.opened beside itself,
  // because $0 is its own path. A test can therefore compare that file with an exact folder path.
  PrivateDesktop() {
    std::string tmpl = (fs::temp_directory_path() / "vantorel-desktop-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs the writable buffer of tmpl rather than a
    // temporary string.
    root = mkdtemp(tmpl.data());
    fs::create_directories(root / "data" / "applications");
    fs::create_directories(root / "config");
    fs::create_directories(root / "dirs");
    fs::create_directories(root / "home");
    write_file(root / "open-folder.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.opened\"\n");
    // The desktop entry runs the script directly, so it must carry the execute bit.
    fs::permissions(root / "open-folder.sh", fs::perms::owner_all);
    write_file(root / "data" / "applications" / "vt-test-folder.desktop",
               "[Desktop Entry]\nType=Application\nName=Folder test\nExec=" + (root / "open-folder.sh").string() +
                   " %u\nMimeType=inode/directory;\n");
    // Without this default, opening a folder would have no handler inside the private XDG
    // configuration.
    write_file(root / "config" / "mimeapps.list", "[Default Applications]\ninode/directory=vt-test-folder.desktop\n");
    // The home trash serves files on the home folder's device: the test's
    // files and this home share the temporary folder's.
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    // XDG_DATA_DIRS points at an empty folder, so no application installed on the system is
    // visible to GLib.
    setenv("XDG_DATA_DIRS", (root / "dirs").c_str(), 1);
    // With no bus address there is no session bus until the reveal test sets one to its private
    // daemon.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
  }
  // The error_code overload keeps a failed cleanup at process exit from throwing.
  ~PrivateDesktop() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};
// A global object, so the environment is in place before GLib first reads the XDG variables.
PrivateDesktop desktop;

// Each test gets a fresh temporary folder and a fresh harness, so no files carry over between
// tests apart from the shared trash.
class Workspace : public ::testing::Test {
 protected:
  // A failed command is recorded as a non-fatal failure, and its value is still returned so the
  // test goes on.
  Json ok(const std::string& name, Json args) {
    auto out = h.call(name, std::move(args));
    EXPECT_TRUE(out.ok) << name << ": " << out.value.dump();
    return out.value;
  }
  // An unexpected success yields "", so the test's comparison against the expected message fails
  // as well.
  std::string failure(const std::string& name, Json args) {
    auto out = h.call(name, std::move(args));
    EXPECT_FALSE(out.ok) << name << " succeeded: " << out.value.dump();
    return out.ok ? "" : out.message();
  }
  // Builds the exact path string the commands are expected to echo back, e.g. p("sub") is the
  // temporary folder followed by "/sub".
  std::string p(const std::string& rel) const { return (dir / rel).string(); }
  TempDir dir;
  Harness h;
};

// Hidden names, names without a listed extension (.md, .txt or .markdown in any case) and names
// that are not UTF-8 are dropped. Folders come first, and each group is sorted by lowercased name
// in byte order. Ärger and É.md, whose first bytes lie above ASCII, therefore follow Z and
// x.Markdown.
TEST_F(Workspace, ListingKeepsFoldersThenKnownFilesByLowerCasedName) {
  for (auto d : {"sub", ".git", "Z", "Ärger", "a.md.dir"}) fs::create_directory(dir / d);
  for (auto f : {"b.md", "A.txt", "c.png", ".hidden.md", "Notes.MD", "x.Markdown", "README", "archive.md.bak", "É.md"})
    write_file(dir / f, "");
  // link-dir, a link to a folder, is expected to be missing from the listing.
  fs::create_directory_symlink(dir / "sub", dir / "link-dir");
  // The same kind of link named with .md is listed with isDir false: links are judged by their own
  // name.
  fs::create_directory_symlink(dir / "sub", dir / "linked.md");
  write_file(dir / std::string("bad\xff.md"), "");

  Json list = ok("list_dir", {{"path", dir.path().string()}});
  std::vector<std::string> shown;
  for (auto& e : list) shown.push_back(e["name"].get<std::string>() + (e["isDir"].get<bool>() ? "/" : ""));
  EXPECT_EQ(shown, (std::vector<std::string>{"a.md.dir/", "sub/", "Z/", "Ärger/", "A.txt", "b.md", "linked.md",
                                             "Notes.MD", "x.Markdown", "É.md"}));
  // Comparing dumps also fixes the key order of an entry: name, path, isDir.
  EXPECT_EQ(list[1].dump(), Json({{"name", "sub"}, {"path", p("sub")}, {"isDir", true}}).dump());

  // A folder given with a trailing slash gets no second one.
  Json slash = ok("list_dir", {{"path", dir.path().string() + "/"}});
  EXPECT_EQ(slash[1]["path"], p("sub"));

  // The failure text is the command's prefix followed by the system's text for the errno.
  EXPECT_EQ(failure("list_dir", {{"path", p("missing")}}), "读取目录失败：" + vt::os_error_text(ENOENT));
}

// A name whose bytes are not UTF-8 is never shown under another file's name:
// it is left out of the listing and of the search, together with everything
// in such a folder, and the commands on the name it would have had act on
// the file that really has that name.
TEST_F(Workspace, NamesThatAreNotTextNeverStandForAnotherFile) {
  // valid is the name that invalid would show as if the 0xFF byte were replaced by the replacement
  // character. That lossy reading must never be used to reach the other file.
  const std::string invalid = "twin\xff.md", valid = "twin\xEF\xBF\xBD.md";
  write_file(dir / invalid, "needle in the odd one\n");
  write_file(dir / valid, "needle in the real one\n");
  // Everything under a folder whose name is not UTF-8 is also hidden from the search.
  fs::create_directory(dir / std::string("odd\xfe"));
  write_file(dir / std::string("odd\xfe") / "inside.md", "needle inside\n");

  Json list = ok("list_dir", {{"path", dir.path().string()}});
  EXPECT_EQ(list.dump(), Json::array({{{"name", valid}, {"path", p(valid)}, {"isDir", false}}}).dump());

  // The one match's text drops the line's trailing newline.
  Json found = ok("workspace_search", {{"root", dir.path().string()}, {"query", "needle"}, {"caseSensitive", false}});
  ASSERT_EQ(found.size(), 1u) << found.dump();
  EXPECT_EQ(found[0]["path"], p(valid));
  EXPECT_EQ(found[0]["matches"][0]["text"], "needle in the real one");

  EXPECT_EQ(ok("read_text_file", {{"path", p(valid)}})["content"], "needle in the real one\n");
  // Trashing the real name must remove only that file; the file with the odd name keeps its
  // content.
  EXPECT_EQ(ok("delete_to_trash", {{"path", p(valid)}}), "trash");
  EXPECT_FALSE(fs::exists(dir / valid));
  EXPECT_EQ(read_file(dir / invalid), "needle in the odd one\n");
  // The listing is empty even though the odd file and the odd folder still exist on disk.
  EXPECT_EQ(ok("list_dir", {{"path", dir.path().string()}}), Json::array());
}

// The system's reading of a folder, failing as for an unreadable entry
// before every other entry it gives.
std::atomic<int> g_reads{0};
// The counter is shared and never reset. Calls 0, 2, 4, … fail with EIO, and calls 1, 3, 5, … pass
// through to readdir, so every real entry, and the end of the folder, is preceded by a failed
// read. All five names appear only if list_dir skips a failed read and keeps reading.
struct dirent* read_failing_every_other(DIR* d) {
  if (g_reads++ % 2 == 0) {
    errno = EIO;
    return nullptr;
  }
  return ::readdir(d);
}
// This reader never yields an entry; list_dir must still stop and report success.
struct dirent* read_failing_for_good(DIR*) {
  errno = EIO;
  return nullptr;
}

TEST_F(Workspace, ListingSkipsEntriesThatCannotBeReadAndGoesOn) {
  for (auto f : {"a.md", "b.md", "c.md", "d.md"}) write_file(dir / f, "");
  fs::create_directory(dir / "sub");
  // An error result gives an empty vector, so it shows up as a mismatch against the expected
  // names.
  auto names = [](const vt::Result<std::vector<vt::fsops::DirEntry>>& r) {
    std::vector<std::string> out;
    if (r) {
      for (const auto& e : r.value()) out.push_back(e.name);
    }
    return out;
  };
  const std::vector<std::string> all{"sub", "a.md", "b.md", "c.md", "d.md"};
  // The reader is passed as the second argument in place of the system's readdir.
  EXPECT_EQ(names(vt::fsops::list_dir(dir.path().string(), read_failing_every_other)), all);
  // A folder whose reading never succeeds ends as an empty listing.
  auto never = vt::fsops::list_dir(dir.path().string(), read_failing_for_good);
  ASSERT_TRUE(never.ok());
  EXPECT_TRUE(never.value().empty());
}

// Creating a folder twice succeeds. A text file gets its missing parents and starts empty, and an
// existing name, even a dangling link, is refused without touching anything.
TEST_F(Workspace, CreatingFoldersAndFiles) {
  ok("create_dir", {{"path", p("a/b/c")}});
  ok("create_dir", {{"path", p("a/b/c")}});
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  write_file(dir / "file", "x");
  EXPECT_EQ(failure("create_dir", {{"path", p("file")}}).rfind("创建文件夹失败：", 0), 0u);

  ok("create_text_file", {{"path", p("new/sub/x.md")}});
  EXPECT_TRUE(fs::is_regular_file(dir / "new/sub/x.md"));
  EXPECT_EQ(fs::file_size(dir / "new/sub/x.md"), 0u);

  write_file(dir / "kept.md", "content");
  EXPECT_EQ(failure("create_text_file", {{"path", p("kept.md")}}), "同名文件已存在");
  EXPECT_EQ(read_file(dir / "kept.md"), "content");
  // A regular file standing as a parent gives the parent-creation prefix with ENOTDIR, not the
  // folder-creation one.
  EXPECT_EQ(failure("create_text_file", {{"path", p("file/x.md")}}), "创建目录失败：" + vt::os_error_text(ENOTDIR));
  fs::create_directory(dir / "dangling");
  fs::create_symlink(dir / "nowhere", dir / "dangling/l.md");
  EXPECT_EQ(failure("create_text_file", {{"path", p("dangling/l.md")}}), "同名文件已存在");
  // The dangling link is not followed, so nothing is created at its target.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// A path the system cannot resolve is a failure with the command's own
// message and the system's cause, never the text of an internal exception.
TEST_F(Workspace, UnresolvablePathsFailWithTheCommandsMessage) {
  // The two links point at each other, so resolving any path through them fails with ELOOP.
  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  const std::string loop = vt::os_error_text(ELOOP);
  EXPECT_EQ(failure("create_dir", {{"path", p("loop-a")}}), "创建文件夹失败：" + loop);
  EXPECT_EQ(failure("create_dir", {{"path", p("loop-a/sub")}}), "创建文件夹失败：" + loop);
  EXPECT_EQ(failure("create_text_file", {{"path", p("loop-a/x.md")}}), "创建目录失败：" + loop);
  EXPECT_EQ(failure("list_dir", {{"path", p("loop-a")}}), "读取目录失败：" + loop);
  EXPECT_EQ(failure("rename_path", {{"from", p("loop-a/x.md")}, {"to", p("y.md")}}), "重命名失败：" + loop);
  EXPECT_EQ(failure("delete_to_trash", {{"path", p("loop-a/x.md")}}), "删除失败：" + loop);
  // No command replaced or removed the links while failing.
  EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));
  EXPECT_TRUE(fs::is_symlink(dir / "loop-b"));
}

// A rename refuses an existing target and leaves it intact. It can move a file into another folder
// and rename a folder, and a missing source gives the prefix plus ENOENT.
TEST_F(Workspace, RenameMovesButNeverReplaces) {
  write_file(dir / "a.md", "a");
  write_file(dir / "b.md", "b");
  fs::create_directory(dir / "folder");
  EXPECT_EQ(failure("rename_path", {{"from", p("a.md")}, {"to", p("b.md")}}), "目标名称已存在");
  EXPECT_EQ(read_file(dir / "b.md"), "b");
  ok("rename_path", {{"from", p("a.md")}, {"to", p("folder/moved.md")}});
  EXPECT_EQ(read_file(dir / "folder/moved.md"), "a");
  ok("rename_path", {{"from", p("folder")}, {"to", p("renamed")}});
  EXPECT_TRUE(fs::is_directory(dir / "renamed"));
  EXPECT_EQ(failure("rename_path", {{"from", p("gone.md")}, {"to", p("c.md")}}),
            "重命名失败：" + vt::os_error_text(ENOENT));
}

TEST_F(Workspace, RenameRacingAnotherCreatorReplacesNothing) {
  // Each round, another thread creates the target exclusively at the same
  // moment as the rename: exactly one of them wins, and the target holds the
  // winner's bytes.
  const std::string from = p("from.md"), to = p("to.md");
  // Five hundred rounds give the two creators many chances to meet inside the rename's window.
  for (int round = 0; round < 500; ++round) {
    write_file(from, "renamed");
    std::atomic<int> ready{0};
    bool created = false;
    // The other creator uses O_EXCL, so it too can win only if to.md does not yet exist.
    std::thread other([&] {
      ready.fetch_add(1);
      // Both threads spin until each has counted itself, so the open and the rename start
      // together.
      while (ready.load() < 2) {}
      int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        created = true;
        (void)!::write(fd, "other", 5);
        ::close(fd);
      }
    });
    ready.fetch_add(1);
    while (ready.load() < 2) {}
    auto out = h.call("rename_path", {{"from", from}, {"to", to}});
    other.join();
    // created is read after join, which orders it after the thread's write. Exactly one of the two
    // may succeed.
    ASSERT_NE(out.ok, created) << "round " << round;
    ASSERT_EQ(read_file(to), created ? "other" : "renamed") << "round " << round;
    if (!out.ok) ASSERT_EQ(out.message(), "目标名称已存在");
    // Both names are cleared so the next round starts with neither; removing an absent file is not
    // an error.
    fs::remove(to);
    fs::remove(from);
  }
}

// The trash lives under XDG_DATA_HOME, with the item in files and a .trashinfo in info. The Path
// line holds the absolute original path, with the space and each UTF-8 byte of 中 percent-encoded.
TEST_F(Workspace, DeleteGoesToTheTrashWithItsInfo) {
  const fs::path trash = desktop.root / "data" / "Trash";
  write_file(dir / "note 中.md", "bye");
  fs::create_directories(dir / "folder/inner");
  EXPECT_EQ(ok("delete_to_trash", {{"path", p("note 中.md")}}), "trash");
  EXPECT_EQ(ok("delete_to_trash", {{"path", p("folder")}}), "trash");
  EXPECT_FALSE(fs::exists(dir / "note 中.md"));
  EXPECT_EQ(read_file(trash / "files" / "note 中.md"), "bye");
  EXPECT_TRUE(fs::is_directory(trash / "files" / "folder" / "inner"));
  std::string info = read_file(trash / "info" / "note 中.md.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
  EXPECT_NE(info.find("Path=" + dir.path().string() + "/note%20%E4%B8%AD.md"), std::string::npos) << info;
  EXPECT_TRUE(fs::exists(trash / "info" / "folder.trashinfo"));

  // A missing path fails with the delete prefix, whatever cause follows it.
  EXPECT_EQ(failure("delete_to_trash", {{"path", p("missing.md")}}).rfind("删除失败：", 0), 0u);
}

// A regular file put where the trash folder belongs makes trashing fail. allowPermanent false then
// returns "trashRefused" for files and links and leaves them in place. An absent or true value
// removes them for good, and the result says so. Folders are never removed for good; they fail
// with the delete prefix and no mention of the fallback.
TEST_F(Workspace, WhenTheTrashRefusesOnlyFilesAreRemovedForGood) {
  // A file where the trash folder belongs makes the trash unusable.
  const fs::path trash = desktop.root / "data" / "Trash";
  // Clears whatever earlier tests put in the trash so the file can take its place.
  fs::remove_all(trash);
  write_file(trash, "not a folder");
  write_file(dir / "target.md", "target");
  fs::create_symlink(dir / "target.md", dir / "link.md");
  write_file(dir / "plain.md", "x");
  fs::create_directory(dir / "keep");

  // A caller that forbids the permanent fallback gets the refusal, and the
  // file stays; without the argument (or with true) it is removed for good.
  EXPECT_EQ(ok("delete_to_trash", {{"path", p("plain.md")}, {"allowPermanent", false}}), "trashRefused");
  EXPECT_EQ(read_file(dir / "plain.md"), "x");
  EXPECT_EQ(ok("delete_to_trash", {{"path", p("link.md")}, {"allowPermanent", false}}), "trashRefused");
  EXPECT_TRUE(fs::is_symlink(dir / "link.md"));
  std::string kept = failure("delete_to_trash", {{"path", p("keep")}, {"allowPermanent", false}});
  EXPECT_EQ(kept.rfind("删除失败：", 0), 0u) << kept;
  EXPECT_TRUE(fs::is_directory(dir / "keep"));
  std::string mistyped = failure("delete_to_trash", {{"path", p("plain.md")}, {"allowPermanent", "no"}});
  EXPECT_NE(mistyped.find("invalid type: a string, expected a boolean or null"), std::string::npos) << mistyped;
  EXPECT_TRUE(fs::exists(dir / "plain.md"));
  EXPECT_EQ(ok("delete_to_trash", {{"path", p("plain.md")}, {"allowPermanent", true}}), "permanent");
  write_file(dir / "plain.md", "x");
  EXPECT_EQ(ok("delete_to_trash", {{"path", p("plain.md")}}), "permanent");
  EXPECT_FALSE(fs::exists(dir / "plain.md"));
  EXPECT_EQ(ok("delete_to_trash", {{"path", p("link.md")}}), "permanent");
  EXPECT_FALSE(fs::is_symlink(dir / "link.md"));
  // Only the link itself goes; the file it points to keeps its content.
  EXPECT_EQ(read_file(dir / "target.md"), "target");
  std::string folder = failure("delete_to_trash", {{"path", p("keep")}});
  EXPECT_EQ(folder.rfind("删除失败：", 0), 0u);
  EXPECT_EQ(folder.find("备用删除"), std::string::npos) << folder;
  EXPECT_TRUE(fs::is_directory(dir / "keep"));
  // Frees the trash's place so no later use of the trash finds a file there.
  fs::remove(trash);
}

// A file manager on a private session bus that records what it is asked to show.
class FakeFileManager {
 public:
  // Starts a private bus daemon that prints its address on standard output, then reads that
  // address up to the first newline or end of output. If the daemon cannot be started,
  // construction throws with GLib's message.
  FakeFileManager() {
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"), const_cast<gchar*>("--nofork"),
                     const_cast<gchar*>("--print-address=1"), nullptr};
    gint out_fd = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &pid_, nullptr, &out_fd, nullptr, &error))
      throw std::runtime_error(error->message);
    std::string line;
    char c;
    while (::read(out_fd, &c, 1) == 1 && c != '\n') line += c;
    ::close(out_fd);
    address_ = line;
  }
  // The serving thread is stopped and joined before the daemon is terminated, so the connection
  // never outlives its bus. loop_ stays null when serve was never called.
  ~FakeFileManager() {
    if (loop_) g_main_loop_quit(loop_);
    if (thread_.joinable()) thread_.join();
    ::kill(pid_, SIGTERM);
    g_spawn_close_pid(pid_);
  }
  const std::string& address() const { return address_; }

  // Takes the service name and serves it on a thread of its own.
  void serve() {
    std::promise<void> owned;
    auto ready = owned.get_future();
    // owned lives on serve's stack; this is safe because the thread sets it before serve returns
    // and never touches it again.
    thread_ = std::thread([this, &owned] {
      GMainContext* ctx = g_main_context_new();
      // Pushing a fresh default context makes the registered object's calls dispatch on this
      // thread's loop rather than the test thread's context.
      g_main_context_push_thread_default(ctx);
      loop_ = g_main_loop_new(ctx, FALSE);
      // MESSAGE_BUS_CONNECTION makes the connection register with the daemon, which RequestName
      // below needs.
      GDBusConnection* conn =
          g_dbus_connection_new_for_address_sync(address_.c_str(),
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, nullptr);
      // ShowItems takes the item URIs and a startup id.
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
          "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
          nullptr);
      // Only the method call handler is set. It stores every URI under the mutex and wakes
      // next_shown. It then replies with a D-Bus error when refuse is set, or with an empty
      // success otherwise.
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
             GDBusMethodInvocation* inv, gpointer self) {
            auto* fm = static_cast<FakeFileManager*>(self);
            GVariantIter* iter = nullptr;
            const gchar* uri = nullptr;
            // Passing null for the startup id skips it. The iterator is a new one and is freed
            // after the loop.
            g_variant_get(params, "(as&s)", &iter, nullptr);
            std::lock_guard<std::mutex> g(fm->m_);
            while (g_variant_iter_loop(iter, "&s", &uri)) fm->shown_.push_back(uri);
            g_variant_iter_free(iter);
            fm->cv_.notify_all();
            if (fm->refuse) {
              g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.Failed", "cannot show");
            } else {
              g_dbus_method_invocation_return_value(inv, nullptr);
            }
          },
          nullptr,
          nullptr,
          {}};
      // this is the handler's user data, through which it reaches shown_ and refuse.
      g_dbus_connection_register_object(conn, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      // Claims org.freedesktop.FileManager1 with no flags; only the call's completion matters
      // here, so the reply is merely released.
      GVariant* r =
          g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr,
                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (r) g_variant_unref(r);
      owned.set_value();
      // Runs until the destructor quits the loop; everything created on this thread is then
      // released on it.
      g_main_loop_run(loop_);
      g_object_unref(conn);
      g_dbus_node_info_unref(node);
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(ctx);
      g_main_context_unref(ctx);
    });
    ready.wait();
  }

  // Waits up to 30 seconds and hands out URIs oldest first. On timeout it returns "", so a
  // comparison fails instead of hanging.
  std::string next_shown() {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait_for(g, std::chrono::seconds(30), [&] { return !shown_.empty(); });
    if (shown_.empty()) return "";
    std::string first = shown_.front();
    shown_.erase(shown_.begin());
    return first;
  }
  // Set by the test thread and read on the serving thread, hence atomic.
  std::atomic<bool> refuse{false};

 private:
  GPid pid_ = 0;
  std::string address_;
  std::thread thread_;
  // Assigned on the serving thread inside serve.
  GMainLoop* loop_ = nullptr;
  // Guards shown_, which the serving thread fills and next_shown drains.
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> shown_;
};

// A missing path fails before any bus is involved. With the bus but no file manager, and again
// with a file manager that refuses, the item's folder "a b" is opened by the private handler.
// Otherwise the file manager receives the item's file URI.
TEST_F(Workspace, RevealAsksTheFileManagerOrOpensTheFolder) {
  EXPECT_EQ(failure("reveal_in_explorer", {{"path", p("missing.md")}}), "路径不存在");

  FakeFileManager fm;
  // Set before the first reveal that needs the session bus, so the command reaches the private
  // daemon.
  setenv("DBUS_SESSION_BUS_ADDRESS", fm.address().c_str(), 1);
  fs::create_directory(dir / "a b");
  write_file(dir / "a b" / "笔记.md", "");

  // No file manager on the bus yet: the item's folder opens with the default
  // handler for folders.
  const fs::path marker = desktop.root / "open-folder.sh.opened";
  // The command returns null at once while the handler runs as another process. The loop below
  // therefore polls the marker for up to 3000 × 10 ms = 30 s.
  EXPECT_TRUE(ok("reveal_in_explorer", {{"path", p("a b/笔记.md")}}).is_null());
  for (int i = 0; i < 3000 && read_file(marker).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(marker), p("a b"));

  fm.serve();
  EXPECT_TRUE(ok("reveal_in_explorer", {{"path", p("a b/笔记.md")}}).is_null());
  // g_filename_to_uri escapes the space and the non-ASCII name just as the command's URI is
  // expected to be escaped.
  gchar* item_uri = g_filename_to_uri(p("a b/笔记.md").c_str(), nullptr, nullptr);
  EXPECT_EQ(fm.next_shown(), item_uri);

  // A file manager that cannot show the item: its folder opens instead.
  fm.refuse = true;
  // Removing the marker lets the fallback's second opening be told apart from the first.
  fs::remove(marker);
  EXPECT_TRUE(ok("reveal_in_explorer", {{"path", p("a b/笔记.md")}}).is_null());
  EXPECT_EQ(fm.next_shown(), item_uri);
  for (int i = 0; i < 3000 && read_file(marker).empty(); ++i) {
    g_main_context_iteration(nullptr, FALSE);  // the reply arrives on the calling thread's context
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(read_file(marker), p("a b"));
  g_free(item_uri);
}

}  // namespace
