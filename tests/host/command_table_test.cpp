// The command table's entries carry what the dispatcher checks and answers:
// the managed state each needs, and each asynchronous entry's own reply for
// work that did not finish.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

#include "support/test_support.hpp"

namespace vt {
namespace {

using test::Harness;

TEST(CommandTable, EachEntryNamesTheStateItNeeds) {
  std::map<std::string, StateNeed> needing;
  for (const auto& e : command_table()) {
    if (e.needs != StateNeed::None) needing[std::string(e.name)] = e.needs;
  }
  const std::map<std::string, StateNeed> expected = {
      {"db_pref_get", StateNeed::Db},        {"db_pref_set", StateNeed::Db},
      {"db_recent_add", StateNeed::Db},      {"db_recent_list", StateNeed::Db},
      {"db_recent_remove", StateNeed::Db},   {"db_recent_clear", StateNeed::Db},
      {"db_workspace_add", StateNeed::Db},   {"db_workspace_list", StateNeed::Db},
      {"db_recovery_save", StateNeed::Db},   {"db_recovery_list", StateNeed::Db},
      {"db_recovery_delete", StateNeed::Db}, {"take_pending_open_files", StateNeed::PendingOpenFiles},
  };
  EXPECT_EQ(needing, expected);
}

// The commands whose calls carry large texts go over the body transport; the
// table is the one place that says which they are, and the page global is
// built from it.
TEST(CommandTable, EachEntryNamesWhetherItCarriesLargeTexts) {
  const std::vector<std::string> expected = {"read_text_file",   "write_text_file",      "db_recovery_save",
                                             "db_recovery_list", "save_bytes_to_assets", "read_file_base64",
                                             "s3_upload_base64"};
  EXPECT_EQ(large_body_commands(), expected);
}

// The check follows the entry, not its name, and comes before any argument
// is decoded, for synchronous and asynchronous entries alike.
TEST(CommandTable, AMissingStateIsRefusedByWhatTheEntryNeeds) {
  std::vector<CommandEntry> table;
  auto add = [&](std::string_view name, CommandKind kind, StateNeed needs) {
    CommandEntry e{name, kind, {}, {}, {}};
    e.needs = needs;
    e.run = [](ArgReader& a, ManagedState&) { return Outcome::success(Json(a.i64("n"))); };
    e.prepare = [](ArgReader& a) -> Work {
      auto n = a.i64("n");
      return [n] { return Outcome::success(Json(n)); };
    };
    table.push_back(std::move(e));
  };
  add("reads_settings", CommandKind::Sync, StateNeed::Db);
  add("db_lookalike", CommandKind::Sync, StateNeed::None);
  add("hands_over", CommandKind::Async, StateNeed::PendingOpenFiles);
  add("counts", CommandKind::Async, StateNeed::Db);

  struct Case {
    std::string name;
    bool registered;  // the state the entry needs is registered
    std::string reply;
  };
  const Case cases[] = {
      {"reads_settings", false, state_not_managed_message("db", "reads_settings")},
      {"reads_settings", true, invalid_args_message("n", "reads_settings", "missing field `n`")},
      {"db_lookalike", false, invalid_args_message("n", "db_lookalike", "missing field `n`")},
      {"hands_over", false, state_not_managed_message("state", "hands_over")},
      {"hands_over", true, invalid_args_message("n", "hands_over", "missing field `n`")},
      {"counts", false, state_not_managed_message("db", "counts")},
  };
  for (const auto& c : cases) {
    Harness h;
    if (c.registered) {
      h.state.db = std::make_shared<DbState>();
      h.state.pending = std::make_shared<PendingOpenFiles>();
    }
    std::optional<Outcome> out;
    ASSERT_TRUE(dispatch_in(table, h.dispatcher, c.name, Json::object(), [&](Outcome o) { out = std::move(o); }));
    ASSERT_TRUE(out.has_value()) << c.name;  // refusals come before any work is handed on
    EXPECT_FALSE(out->ok) << c.name;
    EXPECT_EQ(out->message(), c.reply) << c.name;
  }
}

TEST(CommandTable, TaskFailureRepliesTakeTheirOwnForm) {
  EXPECT_EQ(TaskFailureReply()("X").message(), "X");
  EXPECT_EQ(TaskFailureReply::plain()("X").message(), "X");
  EXPECT_EQ(TaskFailureReply::prefixed("上传任务失败：")("task panicked").message(), "上传任务失败：task panicked");
  const Outcome answered = TaskFailureReply::answer(Json::array({1, "a"}))("task panicked");
  EXPECT_TRUE(answered.ok);
  EXPECT_EQ(answered.value, Json::array({1, "a"}));
}

// The platform layer's entries (the clipboard) follow the contract's, which
// stay as they were, and are dispatched like them.
TEST(CommandTable, PlatformEntriesJoinAfterTheContractsOwn) {
  std::vector<std::string> before;
  for (const auto& e : command_table()) before.emplace_back(e.name);
  ASSERT_EQ(find_command("platform_probe"), nullptr);
  add_platform_commands({sync_command(
      "platform_probe", [](ArgReader& a, ManagedState&) { return Outcome::success(Json(a.str("text") + "!")); })});
  ASSERT_EQ(command_table().size(), before.size() + 1);
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(command_table()[i].name, before[i]);
  ASSERT_NE(find_command("platform_probe"), nullptr);
  EXPECT_EQ(lane_of("platform_probe"), Lane::General);
  Harness h;
  std::optional<Outcome> out;
  ASSERT_TRUE(
      dispatch_command(h.dispatcher, "platform_probe", Json{{"text", "粘贴"}}, [&](Outcome o) { out = std::move(o); }));
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->ok);
  EXPECT_EQ(out->value, Json("粘贴!"));
}

}  // namespace
}  // namespace vt
