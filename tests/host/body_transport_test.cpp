// The transport of large texts over our own scheme: who may post to it, how a
// request body is taken apart, and how a reply's large strings leave the JSON.
#include <gtest/gtest.h>

#include <string>

#include "lib/args.hpp"
#include "platform/core/body_transport.hpp"

namespace vt::bridge {
namespace {

// The token the window expects in these tests. The cases below also try a different 64-character
// token and one a character short.
const std::string kToken(64, 'a');

// A request body as the page builds it: the lead line, the arguments' JSON,
// then the moved strings' bytes.
std::string body_of(const std::string& name, const std::string& args_json,
                    const std::vector<std::pair<std::string, std::string>>& moved) {
  // Each moved entry records its key and byte length, and the texts are added to the tail in the
  // same order. The decoder then splits the tail by those lengths.
  Json list = Json::array();
  std::string tail;
  for (const auto& [key, text] : moved) {
    list.push_back(Json::array({key, text.size()}));
    tail += text;
  }
  Json lead = {{"name", name}, {"moved", list}};
  // dump() escapes newlines inside strings, so the lead and the arguments each take exactly one
  // line, and the tail follows as raw bytes with no separator.
  return lead.dump() + "\n" + args_json + "\n" + tail;
}

TEST(BodyTransport, OnlyOurPageWithItsTokenMayPost) {
  const std::string page = index_uri();
  const std::string other(64, 'b'), cut = kToken.substr(1);
  struct Case {
    const char* what;
    BodyCallHeaders h;
    const char* refusal;  // nullptr: served
  };
  // A POST is served when Origin is absent or equals the app's origin exactly, with scheme and
  // host in any case but no path, the token matches exactly, and the window is on the app's page.
  // The preflight sends Origin "null" and no token, and it is refused for origin, so the origin is
  // checked before the token and the method.
  const Case cases[] = {
      {"our page, no Origin, its token", {"POST", std::nullopt, kToken, page}, nullptr},
      {"our origin named", {"POST", "vantorel://app", kToken, page}, nullptr},
      {"our origin in capitals", {"POST", "VANTOREL://APP", kToken, page}, nullptr},
      {"a sandboxed frame", {"POST", "null", kToken, page}, "origin"},
      {"another origin", {"POST", "https://example.com", kToken, page}, "origin"},
      {"a look-alike origin", {"POST", "vantorel://app.example", kToken, page}, "origin"},
      {"our origin with a path", {"POST", "vantorel://app/", kToken, page}, "origin"},
      {"no token", {"POST", std::nullopt, std::nullopt, page}, "token"},
      {"an empty token", {"POST", std::nullopt, "", page}, "token"},
      {"another window's token", {"POST", std::nullopt, other, page}, "token"},
      {"the token cut short", {"POST", std::nullopt, cut, page}, "token"},
      {"a preflight", {"OPTIONS", "null", std::nullopt, page}, "origin"},
      {"a read", {"GET", std::nullopt, kToken, page}, "method"},
      {"a window on another page", {"POST", std::nullopt, kToken, "about:blank"}, "page"},
      {"a window on a web page", {"POST", std::nullopt, kToken, "https://example.com/"}, "page"},
  };
  for (const auto& c : cases) {
    auto refusal = body_call_refusal(c.h, kToken);
    if (!c.refusal) {
      EXPECT_FALSE(refusal) << c.what << ": " << refusal.value_or("");
      continue;
    }
    ASSERT_TRUE(refusal) << c.what;
    const std::string kind = c.refusal;
    // Origin and method refusals are matched by one word of their message. Token and page refusals
    // are matched by the whole text.
    if (kind == "origin") EXPECT_NE(refusal->find("origin"), std::string::npos) << c.what << ": " << *refusal;
    if (kind == "token") EXPECT_EQ(*refusal, "bridge message refused: not from this window's page") << c.what;
    if (kind == "method") EXPECT_NE(refusal->find("posted"), std::string::npos) << c.what << ": " << *refusal;
    if (kind == "page") {
      EXPECT_EQ(*refusal, "bridge refused: the page is not one of the application's own") << c.what;
    }
  }
}

TEST(BodyTransport, TheAddressIsExactlyOurPath) {
  // Only this exact path matches. A trailing slash, a query or extra characters do not, but the
  // scheme and host may be in capitals.
  EXPECT_EQ(body_call_uri(), "vantorel://app/__bridge");
  for (const char* uri : {"vantorel://app/__bridge", "VANTOREL://APP/__bridge"}) EXPECT_TRUE(is_body_call_uri(uri));
  for (const char* uri : {"vantorel://app/__bridge/", "vantorel://app/__bridge?x", "vantorel://app/__bridgex",
                          "vantorel://app/index.html", "vantorel://other/__bridge", "https://app/__bridge", ""}) {
    EXPECT_FALSE(is_body_call_uri(uri)) << uri;
  }
}

TEST(BodyTransport, ARequestBodyGivesTheCallWithItsTextsInPlace) {
  const std::string text = "\xEF\xBB\xBF# 标题\r\nline\n";
  const std::string base64(5000, 'Q');
  // The tail holds raw bytes, so the BOM and the CRLF come back unchanged. Moved texts join the
  // JSON arguments under their keys.
  auto r = decode_body_call(
      body_of("write_text_file", R"({"path":"/x/a.md","keepBom":true})", {{"content", text}, {"extra", base64}}));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r.value().name, "write_text_file");
  EXPECT_EQ(r.value().kind, RequestKind::Invoke);
  EXPECT_EQ(r.value().args, Json({{"path", "/x/a.md"}, {"keepBom", true}, {"content", text}, {"extra", base64}}));

  // An empty moved text and nothing moved at all.
  auto empty = decode_body_call(body_of("read_text_file", R"({"path":"/x"})", {{"content", ""}}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.value().args["content"], "");
  auto plain = decode_body_call(body_of("read_text_file", "{}", {}));
  ASSERT_TRUE(plain);
  // With nothing moved and "{}" as arguments, args is an empty object.
  EXPECT_EQ(plain.value().args, Json::object());
}

// Texts that come apart from a body, each owning its bytes.
std::vector<AttachedText> apart(const std::vector<std::string>& texts) {
  std::vector<AttachedText> out;
  // The texts are attached in the order given, which is the order the null-length entries take
  // them.
  for (const auto& t : texts) out.push_back(attached_text(t));
  return out;
}

// The call's arguments as a command reads them, in no particular order: the
// JSON ones with the attached texts in their places.
nlohmann::json args_read(BodyCall call) {
  // call is taken by value, so the reader points at an attached list that lives as long as this
  // function.
  ArgReader reader(call.args, call.name, &call.attached);
  nlohmann::json all = nlohmann::json::object();
  for (const auto& [key, text] : AttachedTexts(call.attached)) all[key] = *reader.text(key).copy();
  // JSON arguments are copied by a text round trip. Attached ones were already read through the
  // reader above.
  for (const auto& [key, value] : call.args.items()) all[key] = nlohmann::json::parse(value.dump());
  return all;
}

TEST(BodyTransport, TextsSentApartTakeTheirPlacesInOrder) {
  // The lane's form: texts whose length is null come apart from the body, in
  // order, and stay where they are, attached to the call; others still follow
  // the arguments in the body.
  const std::string lead = R"({"name":"db_recovery_save","moved":[["title",null],["content",3],["extra",null]]})";
  const std::string text = "\xEF\xBB\xBF# 标题\n", other(5000, 'Q');
  // title and extra have null lengths, so they take the two attached texts in turn. content has
  // length 3 and takes "abc" from the tail.
  auto r = decode_body_call(lead + "\n" + R"({"docKey":"k","title":"json"})" + "\nabc", apart({text, other}));
  ASSERT_TRUE(r) << r.error().message;
  // The JSON "title":"json" is dropped, because the attached title takes its place. Only content,
  // which had a byte count, joins args.
  EXPECT_EQ(r.value().args, Json({{"docKey", "k"}, {"content", "abc"}}));
  ASSERT_EQ(r.value().attached.size(), 2u);
  // attached keeps the lead's order: title first, then extra.
  EXPECT_EQ(r.value().attached[0].first, "title");
  EXPECT_EQ(r.value().attached[1].first, "extra");
  EXPECT_EQ(args_read(r.value()),
            nlohmann::json({{"docKey", "k"}, {"title", text}, {"content", "abc"}, {"extra", other}}));
  auto empty = decode_body_call(R"({"name":"x","moved":[["content",null]]})"
                                "\n{}\n",
                                apart({""}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(args_read(empty.value()), nlohmann::json({{"content", ""}}));

  const std::string malformed = "bridge message refused: a malformed request body";
  const std::string one_apart = R"({"name":"x","moved":[["content",null]]})"
                                "\n{}\n";
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> texts;
    std::string message;
  };
  // Each case breaks the match between null-length entries and attached texts, gives a length as a
  // string, or leaves tail bytes. All of them get the one malformed message.
  const Case cases[] = {
      {"a text missing", one_apart, {}, malformed},
      {"a text left over", one_apart, {"a", "b"}, malformed},
      {"texts with nothing moved", "{\"name\":\"x\",\"moved\":[]}\n{}\n", {"a"}, malformed},
      {"a length neither null nor a count",
       "{\"name\":\"x\",\"moved\":[[\"content\",\"3\"]]}\n{}\n",
       {"abc"},
       malformed},
      {"bytes after the arguments as well", one_apart + "abc", {"a"}, malformed},
  };
  for (const auto& c : cases) {
    auto bad = decode_body_call(c.body, apart(c.texts));
    ASSERT_FALSE(bad) << c.what;
    EXPECT_EQ(bad.error().message, c.message) << c.what;
  }
}

TEST(BodyTransport, BadBodiesAreRefusedWithTheBridgesMessages) {
  const std::string malformed = "bridge message refused: a malformed request body";
  std::string many_keys = "{";
  // Builds keys k0 up to k10000, which is 10001 keys, one past the limit of 10000.
  for (int i = 0; i <= 10000; ++i) many_keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  many_keys += "}";
  // Faults in the body's shape all give one malformed message: no newlines, a lead that is not
  // JSON, a name that is not a string, a missing moved list, a length of 5 or 2 against the 3 tail
  // bytes, a negative or absent length, or trailing bytes. Once a name is read, faults in the
  // arguments are reported against that command.
  const std::pair<std::string, std::string> cases[] = {
      {"", malformed},
      {"{\"name\":\"read_text_file\",\"moved\":[]}", malformed},
      {"not json\n{}\n", malformed},
      {"{\"name\":1,\"moved\":[]}\n{}\n", malformed},
      {"{\"name\":\"x\"}\n{}\n", malformed},
      {"{\"name\":\"x\",\"moved\":[[\"content\",5]]}\n{}\nabc", malformed},
      {"{\"name\":\"x\",\"moved\":[[\"content\",2]]}\n{}\nabc", malformed},
      {"{\"name\":\"x\",\"moved\":[[\"content\",-1]]}\n{}\n", malformed},
      {"{\"name\":\"x\",\"moved\":[[\"content\"]]}\n{}\n", malformed},
      {"{\"name\":\"x\",\"moved\":[]}\n{}\ntrailing", malformed},
      {"{\"name\":\"\",\"moved\":[]}\n{}\n", "bridge message without a name"},
      {"{\"name\":\"x\",\"moved\":[]}\n[1]\n", "invalid args for x: expected an object"},
      {"{\"name\":\"x\",\"moved\":[]}\n{oops}\n", invalid_args_message("args", "x", "the arguments are not JSON text")},
      {"{\"name\":\"x\",\"moved\":[]}\n" + many_keys + "\n",
       invalid_args_message("args", "x", "the arguments hold more than 10000 keys")},
      {"{\"name\":\"x\",\"moved\":[[\"content\",2]]}\n{}\n\xC3\x28",
       invalid_args_message("content", "x", "invalid value: the text is not UTF-8")},
  };
  for (const auto& [body, message] : cases) {
    auto r = decode_body_call(body);
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().message, message) << body;
  }
  // A lone surrogate in the arguments' JSON arrives as U+FFFD, as on the bridge.
  auto lone = decode_body_call(body_of("x", R"({"title":"t\ud800"})", {}));
  ASSERT_TRUE(lone);
  EXPECT_EQ(lone.value().args["title"], "t\xEF\xBF\xBD");
}

TEST(BodyTransport, LargeReplyStringsLeaveTheJsonInOrder) {
  // big is exactly kMovedStringBytes long and is moved, while small is a byte shorter and stays in
  // the JSON. bigger is three times the threshold.
  const std::string big(kMovedStringBytes, 'x'), bigger(3 * kMovedStringBytes, 'y'), small(kMovedStringBytes - 1, 'z');
  Json file = Json::object();
  file["content"] = big;
  file["encoding"] = "UTF-8";
  file["hadBom"] = false;
  BodyReply r = encode_body_reply(true, file);
  ASSERT_EQ(r.segments, std::vector<std::string>{big});
  ASSERT_EQ(r.header.back(), '\n');
  Json env = Json::parse(r.header);
  EXPECT_EQ(env["ok"], true);
  // The keys keep their order; the moved text's place holds null.
  EXPECT_EQ(env["value"].dump(), R"({"content":null,"encoding":"UTF-8","hadBom":false})");
  // Each moved entry is the path to the string and its length. The 4096 here is kMovedStringBytes,
  // as big's length shows.
  EXPECT_EQ(env["moved"], Json::parse(R"([[["content"],4096]])"));

  // A bare string, and texts inside a list of records.
  BodyReply whole = encode_body_reply(true, bigger);
  EXPECT_EQ(whole.segments, std::vector<std::string>{bigger});
  // A reply that is itself a string has an empty path, and 12288 is 3 × 4096.
  EXPECT_EQ(Json::parse(whole.header)["moved"], Json::parse(R"([[[],12288]])"));
  Json list = Json::array({{{"docKey", "a"}, {"content", small}}, {{"docKey", "b"}, {"content", bigger}}});
  BodyReply drafts = encode_body_reply(true, list);
  EXPECT_EQ(drafts.segments, std::vector<std::string>{bigger});
  Json drafts_env = Json::parse(drafts.header);
  // The path [1,"content"] means array index 1, then key content. The first record's shorter
  // content stays inline.
  EXPECT_EQ(drafts_env["moved"], Json::parse(R"([[[1,"content"],12288]])"));
  EXPECT_EQ(drafts_env["value"][0]["content"], small);

  // A failure carries its message and nothing else.
  BodyReply failed = encode_body_reply(false, "读取文件失败：" + big);
  // A failure is never split up, even when its message is longer than the threshold.
  EXPECT_TRUE(failed.segments.empty());
  EXPECT_EQ(Json::parse(failed.header)["error"], "读取文件失败：" + big);
  // No raw newline before the end of the header, whatever the texts hold.
  BodyReply lines = encode_body_reply(true, Json({{"a", "x\ny"}, {"b", std::string(5000, '\n')}}));
  // The only '\n' is the header's last character, because JSON escapes newlines inside strings.
  // The 5000 newlines travel raw as a segment.
  EXPECT_EQ(lines.header.find('\n'), lines.header.size() - 1);
  EXPECT_EQ(lines.segments, std::vector<std::string>{std::string(5000, '\n')});
}

}  // namespace
}  // namespace vt::bridge
