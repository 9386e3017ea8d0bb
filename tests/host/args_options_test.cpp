// Options with defaults: the lenient readers of ArgReader never refuse a call.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "lib/args.hpp"

namespace vt {
namespace {

TEST(ArgumentOptions, AValueOfTheRightTypeOrNothing) {
  struct Case {
    const char* json;
    std::optional<std::string> str;
    std::optional<bool> boolean;
    std::optional<double> number;
  };
  const Case cases[] = {
      {R"({"k":"text"})", "text", std::nullopt, std::nullopt},
      {R"({"k":true})", std::nullopt, true, std::nullopt},
      {R"({"k":false})", std::nullopt, false, std::nullopt},
      {R"({"k":640})", std::nullopt, std::nullopt, 640.0},
      {R"({"k":1.5})", std::nullopt, std::nullopt, 1.5},
      {R"({"k":-3})", std::nullopt, std::nullopt, -3.0},
      {R"({"k":null})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"k":["text"]})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"k":{"a":1}})", std::nullopt, std::nullopt, std::nullopt},
      {R"({})", std::nullopt, std::nullopt, std::nullopt},
      {R"([1,2])", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Json a = Json::parse(c.json), b = a, d = a;
    ArgReader ra(a, "op"), rb(b, "op"), rd(d, "op");
    EXPECT_EQ(ra.maybe_str("k"), c.str) << c.json;
    EXPECT_EQ(rb.maybe_bool("k"), c.boolean) << c.json;
    EXPECT_EQ(rd.maybe_number("k"), c.number) << c.json;
  }
}

TEST(ArgumentOptions, ValueOrNullMovesAnyValueOut) {
  Json args = Json::parse(R"({"payload":{"list":[1,"two",null]},"n":null})");
  ArgReader r(args, "event.emit");
  EXPECT_EQ(r.value_or_null("payload"), Json::parse(R"({"list":[1,"two",null]})"));
  EXPECT_TRUE(r.value_or_null("n").is_null());
  EXPECT_TRUE(r.value_or_null("missing").is_null());
  Json not_object = Json::array({1});
  ArgReader s(not_object, "event.emit");
  EXPECT_TRUE(s.value_or_null("payload").is_null());
  EXPECT_EQ(&s.object(), &not_object);
}

TEST(AttachedTexts, CountAsStringArgumentsOfTheirKeys) {
  // text() hands an attached text over in place; every other reader sees it
  // as the JSON string of its key.
  struct Case {
    const char* what;
    std::function<std::optional<std::string>(ArgReader&)> read;
  };
  const Case cases[] = {
      {"text", [](ArgReader& r) { return r.text("content").copy(); }},
      {"str", [](ArgReader& r) { return r.str("content"); }},
      {"opt_str", [](ArgReader& r) { return r.opt_str("content"); }},
      {"maybe_str", [](ArgReader& r) { return r.maybe_str("content"); }},
      {"value", [](ArgReader& r) { return r.value("content").get<std::string>(); }},
  };
  const std::string bytes = "# \xE6\xA0\x87\xE9\xA2\x98\r\n" + std::string(5000, 'x');
  for (const auto& c : cases) {
    // The attached text wins over a JSON value of the same key.
    Json args = Json::parse(R"({"path":"/a.md","content":"json"})");
    AttachedTexts attached;
    attached.emplace_back("content", attached_text(bytes));
    ArgReader r(args, "write_text_file", &attached);
    EXPECT_EQ(c.read(r), bytes) << c.what;
    EXPECT_EQ(r.str("path"), "/a.md") << c.what;
  }
  // Without an attached text, text() reads the JSON string, and refuses as str() does.
  Json args = Json::parse(R"({"content":"json","n":1})");
  AttachedTexts none;
  ArgReader r(args, "write_text_file", &none);
  EXPECT_EQ(r.text("content").copy(), "json");
  try {
    (void)r.text("n");
    ADD_FAILURE() << "a number taken as text";
  } catch (const BridgeRejection& e) {
    EXPECT_EQ(std::string(e.what()),
              invalid_args_message("n", "write_text_file", "invalid type: an integer, expected a string"));
  }
}

// An attached text is read a block at a time and checked on the way: the
// blocks make up exactly its bytes, around the block size too, and a text
// that is not UTF-8 anywhere, its very end included, is never read as whole.
TEST(AttachedTexts, AreReadInBlocksAndCheckedToTheirLastByte) {
  const std::size_t block = kTextBlockBytes;
  const std::string han = "\xE4\xB8\xAD";  // one character in three bytes
  struct Case {
    const char* what;
    std::string bytes;
    int answer;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"one byte", "a", 0},
      {"exactly a block", std::string(block, 'b'), 0},
      {"a block and one byte", std::string(block, 'c') + "d", 0},
      {"two blocks", std::string(2 * block, 'e'), 0},
      {"a character cut by the block's end", std::string(block - 1, 'f') + han + "g", 0},
      {"a bad byte at the very end", std::string(block, 'h') + "i\xFF", kTextNotUtf8},
      {"a character cut by the text's end", std::string(block + 5, 'j') + han.substr(0, 2), kTextNotUtf8},
      {"a surrogate in the first block", "k\xED\xA0\x80" + std::string(block, 'l'), kTextNotUtf8},
  };
  for (const auto& c : cases) {
    std::string read;
    bool within = true;
    const int answer = read_attached_text(attached_text(c.bytes), [&](std::string_view b) {
      within = within && !b.empty() && b.size() <= block;
      read += b;
      return 0;
    });
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_TRUE(within) << c.what;
    if (c.answer == 0) EXPECT_EQ(read, c.bytes) << c.what;
    // Every other reader refuses such a text as the bridge refuses any string
    // argument that is not UTF-8.
    Json args = Json::object();
    AttachedTexts attached;
    attached.emplace_back("content", attached_text(c.bytes));
    ArgReader r(args, "write_text_file", &attached);
    if (c.answer == 0) {
      EXPECT_EQ(r.str("content"), c.bytes) << c.what;
    } else {
      try {
        (void)r.str("content");
        ADD_FAILURE() << c.what << ": read as a string";
      } catch (const BridgeRejection& e) {
        EXPECT_EQ(std::string(e.what()),
                  invalid_args_message("content", "write_text_file", "invalid value: the text is not UTF-8"))
            << c.what;
      }
    }
  }

  // The reader's own failure ends the reading at once, as does a source that
  // cannot be read.
  int calls = 0;
  EXPECT_EQ(read_attached_text(attached_text(std::string(3 * block, 'm')),
                               [&](std::string_view) { return ++calls == 2 ? 28 : 0; }),
            28);
  EXPECT_EQ(calls, 2);
  struct Unreadable final : TextSource {
    std::optional<std::size_t> size() const override { return 10; }
    std::ptrdiff_t read(std::size_t, char*, std::size_t) const override { return -1; }
  };
  EXPECT_EQ(read_attached_text(AttachedText{std::make_shared<const Unreadable>()}, [](std::string_view) { return 0; }),
            kTextUnreadable);
}

}  // namespace
}  // namespace vt
