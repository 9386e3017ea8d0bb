// The command bridge: the contract's table, argument decoding, exactly one
// reply per call, exceptions turned into replies, and asynchronous work that
// never holds up the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/core/regular_file.hpp"
#include "support/test_support.hpp"

namespace vt {
namespace {

using test::Harness;
using test::TempDir;

// The contract lists every command with its kind. The loop below checks the table against it entry
// by entry and then as a whole, so a missing, extra, repeated or mis-kinded command fails the
// test.
TEST(CommandTable, HoldsEveryCommandWithItsKind) {
  const std::map<std::string, CommandKind> contract = {
      {"read_text_file", CommandKind::Async},
      {"write_text_file", CommandKind::Async},
      {"stat_file", CommandKind::Sync},
      {"list_dir", CommandKind::Sync},
      {"create_dir", CommandKind::Sync},
      {"rename_path", CommandKind::Sync},
      {"create_text_file", CommandKind::Sync},
      {"delete_to_trash", CommandKind::Sync},
      {"reveal_in_explorer", CommandKind::Sync},
      {"workspace_search", CommandKind::Async},
      {"db_pref_get", CommandKind::Sync},
      {"db_pref_set", CommandKind::Sync},
      {"db_recent_add", CommandKind::Sync},
      {"db_recent_list", CommandKind::Sync},
      {"db_recent_remove", CommandKind::Sync},
      {"db_recent_clear", CommandKind::Sync},
      {"db_workspace_add", CommandKind::Sync},
      {"db_workspace_list", CommandKind::Sync},
      {"db_recovery_save", CommandKind::Sync},
      {"db_recovery_list", CommandKind::Sync},
      {"db_recovery_delete", CommandKind::Sync},
      {"copy_to_assets", CommandKind::Async},
      {"save_bytes_to_assets", CommandKind::Async},
      {"read_file_base64", CommandKind::Async},
      {"s3_test_connection", CommandKind::Async},
      {"s3_upload_image", CommandKind::Async},
      {"s3_upload_base64", CommandKind::Async},
      {"s3_secret_store", CommandKind::Async},
      {"s3_secret_status", CommandKind::Async},
      {"s3_secret_clear", CommandKind::Async},
      {"git_status", CommandKind::Async},
      {"git_init_repo", CommandKind::Async},
      {"git_set_remote", CommandKind::Async},
      {"git_sync_now", CommandKind::Async},
      {"take_pending_open_files", CommandKind::Sync},
      {"register_file_association", CommandKind::Async},
  };
  std::map<std::string, CommandKind> table;
  for (const auto& e : command_table()) {
    // emplace keeps an existing key and reports false, which catches a name registered twice.
    EXPECT_TRUE(table.emplace(std::string(e.name), e.kind).second) << "registered twice: " << e.name;
    // A sync entry is called through run and an async entry through prepare, so each kind must
    // have the body it will be called through.
    EXPECT_TRUE(e.kind == CommandKind::Sync ? bool(e.run) : bool(e.prepare)) << e.name << " has no body";
  }
  EXPECT_EQ(table, contract);

  // Names match exactly and as a whole; nothing is answered for others.
  Harness h;
  // Case changes, padding, a prefix, the empty name and a name outside the table all miss.
  // dispatch_command returns false for each and never calls the sink.
  for (const char* name :
       {"READ_TEXT_FILE", "read_text_file ", " stat_file", "stat", "Stat_file", "", "window.close"}) {
    bool replied = false;
    EXPECT_FALSE(dispatch_command(h.dispatcher, name, Json::object(), [&](Outcome) { replied = true; })) << name;
    EXPECT_FALSE(replied) << name;
  }
  // The not-found text names the command exactly as it was given.
  EXPECT_EQ(not_found_message("stat"), "command stat not found");
}

// Decodes one argument of each type from a one-key object.
TEST(Arguments, EachTypeAcceptsAndRefusesAsTheContractSays) {
  // Picks which ArgReader method decodes key k.
  enum Type { Str, OptStr, Int, Bool };
  struct Case {
    Type type;
    std::string json;      // the argument object
    std::string expected;  // the decoded value as JSON, or the reason of the refusal
  };
  const std::vector<Case> cases = {
      {Str, R"({"k":"text"})", R"("text")"},
      {Str, R"({"k":""})", R"("")"},
      {Str, R"({})", "missing field `k`"},
      {Str, R"({"k":null})", "invalid type: null, expected a string"},
      {Str, R"({"k":5})", "invalid type: an integer, expected a string"},
      {Str, R"({"k":true})", "invalid type: a boolean, expected a string"},
      {Str, R"({"k":["a"]})", "invalid type: an array, expected a string"},
      {Str, R"({"k":{"a":1}})", "invalid type: an object, expected a string"},
      {Str, R"({"K":"text"})", "missing field `k`"},
      {OptStr, R"({"k":"text"})", R"("text")"},
      {OptStr, R"({"k":null})", "null"},
      {OptStr, R"({})", "null"},
      {OptStr, R"({"k":5})", "invalid type: an integer, expected a string or null"},
      {OptStr, R"({"k":false})", "invalid type: a boolean, expected a string or null"},
      {Int, R"({"k":1734000000123})", "1734000000123"},
      {Int, R"({"k":-42})", "-42"},
      {Int, R"({"k":9223372036854775807})", "9223372036854775807"},
      {Int, R"({"k":-9223372036854775808})", "-9223372036854775808"},
      {Int, R"({"k":9223372036854775808})", "invalid value: integer out of range, expected i64"},
      {Int, R"({"k":1.5})", "invalid type: a floating point number, expected i64"},
      {Int, R"({"k":1e3})", "invalid type: a floating point number, expected i64"},
      {Int, R"({"k":1.0})", "invalid type: a floating point number, expected i64"},
      {Int, R"({"k":"5"})", "invalid type: a string, expected i64"},
      {Int, R"({"k":null})", "invalid type: null, expected i64"},
      {Int, R"({})", "missing field `k`"},
      {Bool, R"({"k":true})", "true"},
      {Bool, R"({"k":false})", "false"},
      {Bool, R"({"k":"true"})", "invalid type: a string, expected a boolean"},
      {Bool, R"({"k":1})", "invalid type: an integer, expected a boolean"},
      {Bool, R"({"k":0})", "invalid type: an integer, expected a boolean"},
      {Bool, R"({"k":null})", "invalid type: null, expected a boolean"},
      {Bool, R"({})", "missing field `k`"},
  };
  // Each case decodes key k of its object for a command named some_command. A success is compared
  // as a JSON dump. A refusal arrives as a BridgeRejection whose text is the full invalid-args
  // message built from the case's reason.
  for (const auto& c : cases) {
    Json args = Json::parse(c.json);
    ArgReader a(args, "some_command");
    std::string got;
    try {
      switch (c.type) {
        case Str:
          got = Json(a.str("k")).dump();
          break;
        // opt_str gives no value both when k is missing and when it is null, and both print as
        // null.
        case OptStr: {
          auto v = a.opt_str("k");
          got = v ? Json(*v).dump() : "null";
          break;
        }
        case Int:
          // Only JSON integers within i64 pass. 9223372036854775807 is 2^63 − 1 and decodes, while
          // one more is out of range. 1.0 and 1e3 count as floating point even though their values
          // are whole.
          got = Json(a.i64("k")).dump();
          break;
        case Bool:
          got = Json(a.boolean("k")).dump();
          break;
      }
    } catch (const BridgeRejection& r) {
      got = r.what();
      EXPECT_EQ(got, invalid_args_message("k", "some_command", c.expected)) << c.json;
      // The refusal has been checked, so the success comparison below is skipped.
      continue;
    }
    EXPECT_EQ(got, c.expected) << c.json;
  }
  EXPECT_EQ(invalid_args_message("keepBom", "write_text_file", "missing field `keepBom`"),
            "invalid args `keepBom` for command `write_text_file`: missing field `keepBom`");
}

TEST(Arguments, PathProblems) {
  const std::string dots = "invalid value: a path whose last part is \".\" or \"..\"";
  const std::string nul = "invalid value: a path holding a NUL character";
  // Only a final part of "." or "..", or a NUL anywhere, is refused. A ".." in the middle, names
  // that merely start with dots, the empty path and "/" all pass. Trailing slashes are looked
  // past, so "a/.//" is refused for its ".".
  const std::pair<std::string, std::string> cases[] = {
      {"/a/b.md", ""},
      {"b.md", ""},
      {"", ""},
      {"/", ""},
      {"/a/..b", ""},
      {"/a/.b/", ""},
      {"/a/../b.md", ""},
      {"...", ""},
      {"/a/..", dots},
      {"/a/../", dots},
      {"/a/.", dots},
      {"a/.//", dots},
      {".", dots},
      {"..", dots},
      {std::string("/x/nul\0.md.txt", 15), nul},
      {std::string("\0", 1), nul},
  };
  // path_argument_problem gives no value for an acceptable path, which shows here as the empty
  // expected text.
  for (const auto& [path, problem] : cases) EXPECT_EQ(path_argument_problem(path).value_or(""), problem) << path;
}

// Every argument that names an item on disk is checked in decoding, before a
// body runs: what a command acts on is exactly the text that passed.
TEST(Arguments, PathArgumentsOfEveryCommand) {
  TempDir dir;
  const auto p = [&](const std::string& rel) { return (dir / rel).string(); };
  std::filesystem::create_directories(dir / "folder");
  test::write_file(dir / "folder" / "file.md", "kept");
  test::write_file(dir / "folder" / "other.md", "kept too");
  // The explicit length keeps the NUL and the text after it, which a C-string constructor would
  // stop at.
  const std::string with_nul = p("nul") + std::string("\0.md.txt", 8);
  const std::string dots = "invalid value: a path whose last part is \".\" or \"..\"";
  const std::string nul = "invalid value: a path holding a NUL character";
  struct Case {
    std::string command;
    Json args;
    std::string key;     // refused in decoding, naming this key
    std::string reason;  // ... for this reason; or, without a key, the body's message
  };
  const Json s3 = {{"region", "us-east-1"}, {"bucket", "bucket"}, {"accessKey", "a"}, {"secretKey", "s"}};
  // A case with a key expects a decoding refusal that names it; without a key the arguments pass
  // decoding and the body's message is expected. folder/file.md/../other.md passes because its
  // last part is a name, and the system then fails with ENOTDIR because file.md is not a
  // directory. write_text_file's body refuses a trailing "." or ".." as having no file name.
  const std::vector<Case> cases = {
      {"delete_to_trash", {{"path", p("folder/file.md/..")}}, "path", dots},
      {"delete_to_trash", {{"path", p("folder/file.md/../other.md")}}, "", "删除失败：" + os_error_text(ENOTDIR)},
      {"delete_to_trash", {{"path", with_nul}}, "path", nul},
      {"write_text_file", {{"path", with_nul}, {"content", "x"}, {"keepBom", false}}, "path", nul},
      {"write_text_file",
       {{"path", p("folder/sub/..")}, {"content", "x"}, {"keepBom", false}},
       "",
       "目标路径没有文件名"},
      {"write_text_file",
       {{"path", p("folder/file.md/.")}, {"content", "x"}, {"keepBom", false}},
       "",
       "目标路径没有文件名"},
      {"read_text_file", {{"path", with_nul}}, "path", nul},
      {"stat_file", {{"path", p("folder/file.md/..")}}, "path", dots},
      {"list_dir", {{"path", p("folder/file.md/..")}}, "path", dots},
      {"create_dir", {{"path", with_nul}}, "path", nul},
      {"create_text_file", {{"path", with_nul}}, "path", nul},
      {"rename_path", {{"from", p("folder/file.md")}, {"to", p("folder/..")}}, "to", dots},
      {"rename_path", {{"from", p("folder/other.md/..")}, {"to", p("moved")}}, "from", dots},
      {"reveal_in_explorer", {{"path", with_nul}}, "path", nul},
      {"read_file_base64", {{"path", with_nul}}, "path", nul},
      {"copy_to_assets", {{"source", with_nul}, {"docPath", p("folder/file.md")}}, "source", nul},
      {"save_bytes_to_assets", {{"docPath", with_nul}, {"fileName", "a.png"}, {"base64", ""}}, "docPath", nul},
      {"s3_upload_image", {{"config", s3}, {"filePath", with_nul}, {"fileName", "a.png"}}, "filePath", nul},
      {"workspace_search", {{"root", with_nul}, {"query", "x"}, {"caseSensitive", false}}, "root", nul},
      {"git_status", {{"root", with_nul}}, "root", nul},
      {"git_sync_now", {{"root", p("folder/..")}, {"message", "m"}}, "root", dots},
  };
  // One harness serves all cases, and every case must fail. The expected text is built from the
  // key when the case has one.
  Harness h;
  for (const auto& c : cases) {
    Outcome out = h.call(c.command, c.args);
    ASSERT_FALSE(out.ok) << c.command << " " << c.args.dump();
    const std::string expected = c.key.empty() ? c.reason : invalid_args_message(c.key, c.command, c.reason);
    EXPECT_EQ(out.message(), expected) << c.command << " " << c.args.dump();
  }
  // Nothing was acted on.
  EXPECT_EQ(test::read_file(dir / "folder" / "file.md"), "kept");
  EXPECT_EQ(test::read_file(dir / "folder" / "other.md"), "kept too");
  // Afterwards the directory holds only folder: nothing was renamed, created or written beside it.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"folder"});
}

TEST(Arguments, RefusalsNameTheFirstBadKeyButNeverItsValue) {
  TempDir dir;
  const std::string path = (dir / "a.md").string();
  test::write_file(path, "untouched");
  Harness h;
  struct Case {
    std::string command;
    Json args;
    std::string key;
  };
  // Only the first bad key is named. The second case shows that content is decoded before keepBom,
  // and the third that path comes before both.
  const std::vector<Case> cases = {
      {"write_text_file", {{"path", path}, {"content", "new"}, {"keepBom", "true"}}, "keepBom"},
      // The first failing argument in decoding order is the one named.
      {"write_text_file", {{"path", path}, {"keepBom", "secret-value-1"}}, "content"},
      {"write_text_file", {{"path", 7}, {"content", "secret-value-2"}}, "path"},
      {"read_text_file", Json::object(), "path"},
      {"read_text_file", {{"path", "secret-value-3"}, {"Path", 1}}, ""},  // accepted: reads a missing file
      {"stat_file", {{"path", {{"secretKey", "secret-value-4"}}}}, "path"},
  };
  for (const auto& c : cases) {
    Outcome out = h.call(c.command, c.args);
    EXPECT_FALSE(out.ok) << c.command;
    const std::string& m = out.message();
    // No reply may contain a value sent in the arguments. This holds whether the refusal comes
    // from decoding or, for the read of a missing file, from the body.
    EXPECT_EQ(m.find("secret-value"), std::string::npos) << m;
    if (c.key.empty()) continue;
    // invalid_args_message with an empty reason is the message's prefix. This checks the key and
    // command named without fixing the wording of the reason.
    EXPECT_EQ(m.rfind(invalid_args_message(c.key, c.command, ""), 0), 0u) << m;
  }
  // The write with a bad keepBom was refused before its body ran, so the file keeps its text.
  EXPECT_EQ(test::read_file(path), "untouched");
  // An extra key changes nothing.
  Outcome plain = h.call("stat_file", {{"path", path}});
  // Unknown keys, even one named db, are ignored, and the reply equals the plain call's.
  Outcome extra = h.call("stat_file", {{"path", path}, {"extra", 1}, {"db", "x"}});
  EXPECT_EQ(plain.value, extra.value);
}

TEST(Arguments, AMissingStateIsRefusedBeforeAnyArgument) {
  Harness h;  // nothing registered
  struct Case {
    std::string command;
    std::string param;
  };
  // The argument object is empty, so decoding arguments first would refuse each call for a missing
  // field. Instead the refusal names the entry's state parameter, db or state.
  for (const auto& c : std::vector<Case>{{"db_pref_get", "db"},
                                         {"db_recent_list", "db"},
                                         {"db_recovery_save", "db"},
                                         {"take_pending_open_files", "state"}}) {
    Outcome out = h.call(c.command, Json::object());
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message(), state_not_managed_message(c.param, c.command));
  }
}

// A table of stand-in commands over the real dispatcher.
struct Probe {
  std::vector<CommandEntry> table;
  // Starts at one, so async_slow's work blocks until a test counts it down.
  std::latch release_slow{1};
  std::atomic<int> slow_started{0};

  Probe() {
    auto sync = [&](std::string_view name, std::function<Outcome(ArgReader&)> body) {
      CommandEntry e{name, CommandKind::Sync, {}, {}, {}};
      // Adapts the one-argument body to the two-argument signature the dispatcher calls; the entry
      // is then copied into the table.
      e.run = [body](ArgReader& a, ManagedState&) { return body(a); };
      table.push_back(e);
    };
    auto async = [&](std::string_view name, std::function<Outcome()> work) {
      CommandEntry e{name, CommandKind::Async, {}, {}, {}};
      // A stand-in for a contract command answers a failed task as that command does.
      if (const CommandEntry* real = find_command(name)) e.on_task_failure = real->on_task_failure;
      e.prepare = [work](ArgReader& a) -> Work {
        (void)a.opt_str("x");
        return work;
      };
      table.push_back(e);
    };
    sync("sync_ok", [](ArgReader& a) { return Outcome::success(Json(a.i64("n"))); });
    sync("sync_fails", [](ArgReader&) { return to_outcome(Status(fail("出错了"))); });
    sync("sync_throws", [](ArgReader&) -> Outcome { throw std::runtime_error("boom"); });
    // Throwing a value that is not an exception checks the reply for an unknown error.
    sync("sync_throws_int", [](ArgReader&) -> Outcome { throw 42; });
    // The same thrown text gets different replies. read_text_file adds its reading prefix,
    // copy_to_assets passes the text on plainly, and workspace_search and git_status answer
    // success with a fixed value.
    async("read_text_file", []() -> Outcome { throw std::runtime_error("disk on fire"); });
    async("copy_to_assets", []() -> Outcome { throw std::runtime_error("disk on fire"); });
    async("workspace_search", []() -> Outcome { throw std::logic_error("bad walk"); });
    async("git_status", []() -> Outcome { throw 7; });
    async("async_ok", [] { return Outcome::success("done"); });
    async("async_fails", [] { return Outcome::failure("失败"); });
    // The work captures this, so the Probe must outlive any async_slow task started from it.
    async("async_slow", [this] {
      ++slow_started;
      release_slow.wait();
      return Outcome::success("slow done");
    });
    CommandEntry bad{"async_bad_prepare", CommandKind::Async, {}, {}, {}};
    // A prepare that throws is answered like a failed task, with the task-panicked text that the
    // next test expects.
    bad.prepare = [](ArgReader&) -> Work { throw std::runtime_error("prepare broke"); };
    table.push_back(bad);
  }
};

TEST(Dispatch, EveryCallIsAnsweredExactlyOnceWithTheContractsReply) {
  Probe probe;
  Harness h;
  struct Case {
    std::string name;
    Json args;
    bool ok;
    std::string reply;  // JSON text of the value, or the failure message
  };
  const std::vector<Case> cases = {
      {"sync_ok", {{"n", 5}}, true, "5"},
      {"sync_ok", {{"n", "5"}}, false, invalid_args_message("n", "sync_ok", "invalid type: a string, expected i64")},
      {"sync_fails", {}, false, "出错了"},
      {"sync_throws", {}, false, "命令 sync_throws 执行失败：boom"},
      {"sync_throws_int", {}, false, "命令 sync_throws_int 执行失败：未知错误"},
      {"read_text_file", {}, false, "读取任务失败：task panicked: disk on fire"},
      {"copy_to_assets", {}, false, "task panicked: disk on fire"},
      {"workspace_search", {}, true, "[]"},
      {"git_status",
       {},
       true,
       R"({"isRepo":false,"branch":null,"remoteUrl":null,"dirtyCount":0,"ahead":0,"behind":0,"hasUpstream":false})"},
      {"async_ok", {}, true, R"("done")"},
      {"async_fails", {}, false, "失败"},
      {"async_ok",
       {{"x", 3}},
       false,
       invalid_args_message("x", "async_ok", "invalid type: an integer, expected a string or null")},
      {"async_bad_prepare", {}, false, "task panicked: prepare broke"},
  };
  // Counting sink: every reply is counted; a reply path that throws must not
  // take anything down either.
  std::vector<int> count(cases.size() * 3, 0);
  std::vector<Outcome> last(cases.size() * 3);
  // Each case runs in three rounds, and each run has its own count slot: slot = round × cases + i.
  // With 13 cases, round 2's first case uses slot 26.
  for (size_t round = 0; round < 3; ++round) {
    for (size_t i = 0; i < cases.size(); ++i) {
      size_t slot = round * cases.size() + i;
      bool handled = dispatch_in(probe.table, h.dispatcher, cases[i].name, cases[i].args, [&, slot, round](Outcome o) {
        ++count[slot];
        last[slot] = std::move(o);
        // In the last round the sink throws after recording, so the dispatcher has to carry on
        // past a throwing sink on both the in-place and the posted paths.
        if (round == 2) throw std::runtime_error("the window is gone");
      });
      // Every name is in the probe table, so each call is handled. Sync calls are answered before
      // dispatch_in returns.
      EXPECT_TRUE(handled);
    }
  }
  h.pool.join();           // all work has finished...
  h.main.pump_until([&] {  // ...and every reply posted to the main thread is delivered
    return std::all_of(count.begin(), count.end(), [](int c) { return c >= 1; });
  });
  for (size_t slot = 0; slot < count.size(); ++slot) {
    const Case& c = cases[slot % cases.size()];
    // Exactly one reply per slot is expected; a second reply, for example after a throwing sink,
    // would show as 2.
    EXPECT_EQ(count[slot], 1) << c.name;
    EXPECT_EQ(last[slot].ok, c.ok) << c.name;
    EXPECT_EQ(c.ok ? last[slot].value.dump() : last[slot].message(), c.reply) << c.name;
  }
}

TEST(Dispatch, ASlowTaskHoldsUpNeitherTheMainThreadNorOtherTasks) {
  Probe probe;
  Harness h;
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::string> order;
  std::vector<std::thread::id> reply_threads;
  auto sink = [&](Outcome o) {
    order.push_back(o.ok ? o.value.get<std::string>() : o.message());
    reply_threads.push_back(std::this_thread::get_id());
  };
  // The slow work blocks on the latch in a pool thread, and dispatch_in returns without waiting
  // for it.
  ASSERT_TRUE(dispatch_in(probe.table, h.dispatcher, "async_slow", Json::object(), sink));
  // A synchronous call made while the slow work runs is answered at once, in place.
  ASSERT_TRUE(dispatch_in(probe.table, h.dispatcher, "sync_ok", {{"n", 1}}, [&](Outcome o) {
    order.push_back(o.value.dump());
    reply_threads.push_back(std::this_thread::get_id());
  }));
  // The sync reply is already recorded, without any pumping of the main loop.
  ASSERT_EQ(order, (std::vector<std::string>{"1"}));
  // A quick task started later replies first: replies come in completion order.
  ASSERT_TRUE(dispatch_in(probe.table, h.dispatcher, "async_ok", Json::object(), sink));
  // Pumping delivers async_ok's posted reply while the slow task is still held.
  h.main.pump_until([&] { return order.size() == 2; });
  EXPECT_EQ(order.back(), "done");
  // Releasing the latch lets the slow work finish and post its reply.
  probe.release_slow.count_down();
  h.main.pump_until([&] { return order.size() == 3; });
  EXPECT_EQ(order, (std::vector<std::string>{"1", "done", "slow done"}));
  // The sync reply ran in place and the async replies were posted to the main loop. Every sink
  // call therefore happened on the test's own thread.
  for (auto id : reply_threads) EXPECT_EQ(id, main_thread);
}

// Reading and saving files have a lane of their own: with every thread of the
// general lane held, file work still runs; other work waits for a thread.
TEST(Dispatch, FileWorkHasALaneOfItsOwn) {
  // Gathers the async commands that lane_of puts on the file lane; this set must match the
  // expected one exactly.
  std::set<std::string> file_lane;
  for (const auto& e : command_table()) {
    if (e.kind == CommandKind::Async && lane_of(e.name) == Lane::Files) file_lane.insert(std::string(e.name));
  }
  EXPECT_EQ(file_lane, (std::set<std::string>{"read_text_file", "write_text_file", "read_file_base64", "copy_to_assets",
                                              "save_bytes_to_assets"}));

  TempDir dir;
  Harness h;
  std::latch release(1);
  std::atomic<int> held{0};
  // Fill every general thread (the harness has eight) with work that waits.
  for (int i = 0; i < 8; ++i) {
    // Each held task bumps held and then waits on release, keeping its thread busy.
    h.pool.post([&] {
      ++held;
      release.wait();
    });
  }
  while (held < 8) std::this_thread::yield();
  // The spin until held reaches 8 makes sure every general thread is occupied before the two
  // commands start.
  std::optional<Outcome> saved, searched;
  // h.start records the reply into the given optional. The search needs a general thread, so it
  // has to wait.
  h.start("workspace_search", {{"root", dir.path().string()}, {"query", "x"}, {"caseSensitive", false}}, &searched);
  h.start("write_text_file", {{"path", (dir / "a.md").string()}, {"content", "a"}, {"keepBom", false}}, &saved);
  // The save completes while every general thread is still held, so it ran on the file lane.
  h.main.pump_until([&] { return saved.has_value(); });
  EXPECT_TRUE(saved->ok) << saved->value;
  // The search has not replied yet, because it is still waiting for a general thread.
  EXPECT_FALSE(searched.has_value());
  // Releasing the held tasks frees a thread. The search then runs and answers an empty array,
  // since nothing in the directory matches "x".
  release.count_down();
  h.main.pump_until([&] { return searched.has_value(); });
  EXPECT_EQ(searched->value, Json::array());
}

TEST(Dispatch, EveryAsynchronousCommandAnswersAFailedTaskAsTheContractSays) {
  // The expected reply to a failed task with text X is written as F plus the message, or S plus
  // the JSON value when the command answers with a success instead.
  const std::map<std::string, std::string> expected = {
      {"read_text_file", "F读取任务失败：X"},
      {"read_file_base64", "F读取任务失败：X"},
      {"write_text_file", "F写入任务失败：X"},
      {"s3_upload_image", "F上传任务失败：X"},
      {"s3_upload_base64", "F上传任务失败：X"},
      {"s3_test_connection", "F连接测试失败：X"},
      {"s3_secret_store", "F保存密钥失败：X"},
      {"s3_secret_status", "F读取密钥失败：X"},
      {"s3_secret_clear", "F清除密钥失败：X"},
      {"register_file_association", "F注册任务失败：X"},
      {"copy_to_assets", "FX"},
      {"save_bytes_to_assets", "FX"},
      {"git_init_repo", "FX"},
      {"git_set_remote", "FX"},
      {"git_sync_now", "FX"},
      {"workspace_search", "S[]"},
      {"git_status",
       R"(S{"isRepo":false,"branch":null,"remoteUrl":null,"dirtyCount":0,"ahead":0,"behind":0,"hasUpstream":false})"},
  };
  std::map<std::string, std::string> got;
  for (const auto& e : command_table()) {
    if (e.kind != CommandKind::Async) continue;
    // task_failure_outcome applies the entry's own failure reply to X. Only async entries are
    // collected, so the maps match only if every async command is listed.
    Outcome o = task_failure_outcome(e, "X");
    got[std::string(e.name)] = o.ok ? "S" + o.value.dump() : "F" + o.message();
  }
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace vt
