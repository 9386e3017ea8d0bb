// The web-view layer's display-free rules: addresses to served files, where a
// window may navigate, the permission set, new-window pages, the bridge's
// message envelope and the save dialog's default extension.
#include "platform/core/bridge_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace br = vt::bridge;

namespace {

TEST(BridgeRules, AddressToServedPath) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  // Only the app's scheme and host pass, in any case and with no port. An empty path gives
  // /index.html, and the query and fragment are dropped. Percent escapes are decoded ("%20" gives
  // a space), and a cut-off or non-hex escape is refused.
  const Case cases[] = {
      {"vantorel://app/index.html", "/index.html"},
      {"vantorel://app/", "/index.html"},
      {"vantorel://app", "/index.html"},
      {"vantorel://app/index.html?file=%2Fx%2Fa.md#top", "/index.html"},
      {"VANTOREL://APP/assets/a.js", "/assets/a.js"},
      {"vantorel://app/assets/KaTeX%20Main.woff2", "/assets/KaTeX Main.woff2"},
      {"vantorel://app/a%2", std::nullopt},
      {"vantorel://app/a%zz", std::nullopt},
      {"vantorel://other/index.html", std::nullopt},
      {"vantorel://app.evil/index.html", std::nullopt},
      {"vantorel://app:80/index.html", std::nullopt},
      {"https://app/index.html", std::nullopt},
      {"file:///index.html", std::nullopt},
      {"vantorel:index.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(br::embedded_path_for_uri(c.uri), c.path) << c.uri;
}

TEST(BridgeRules, OnlyTheBuildsContentNamedFilesAreKept) {
  // max-age 31536000 is a year in seconds. Only a name directly under /assets/ gets this header.
  // The folder itself, a subfolder, a ".." step or another prefix get no-cache.
  const std::string_view kept = "max-age=31536000, immutable";
  const struct {
    std::string_view path;
    bool kept;
  } cases[] = {
      {"/assets/index-DmK8LeWi.js", true},
      {"/assets/editorModules-CVyC4T1X.css", true},
      {"/assets/KaTeX_Main-Regular-B22Nviop.woff2", true},
      {"/index.html", false},
      {"/icon.png", false},
      {"/assets/", false},
      {"/assets", false},
      {"/assets/sub/x.js", false},
      {"/assets/../index.html", false},
      {"/other/assets/x.js", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(br::cache_control_for(c.path) == kept, c.kept) << c.path;
    if (!c.kept) EXPECT_EQ(br::cache_control_for(c.path), "no-cache") << c.path;
  }
}

TEST(BridgeRules, NavigationTable) {
  struct Case {
    const char* uri;
    bool any_frame;
    bool top_frame;
  };
  // Subframes may also load about:blank, about:srcdoc, data: URLs and blob: URLs of the app's
  // origin. Only the app's own page may be the top frame. Other about: pages, other hosts, file:,
  // javascript: and the empty string are refused everywhere.
  const Case cases[] = {
      {"vantorel://app/index.html", true, true},
      {"vantorel://app/index.html?file=%2Fa.md", true, true},
      {"about:blank", true, false},
      {"ABOUT:BLANK", true, false},
      {"about:srcdoc", true, false},
      {"VANTOREL://APP/index.html", true, true},
      {"data:text/html,<p>x</p>", true, false},
      {"blob:vantorel://app/5d1c-aa", true, false},
      {"blob:https://evil.example/5d1c", false, false},
      {"vantorel://evil/index.html", false, false},
      {"https://example.com/", false, false},
      {"http://127.0.0.1:8080/", false, false},
      {"file:///etc/passwd", false, false},
      {"FILE:///tmp/a.html", false, false},
      {"javascript:alert(1)", false, false},
      {"about:config", false, false},
      {"ftp://x/", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(br::navigation_allowed(c.uri, br::Frame::Sub), c.any_frame) << c.uri;
    EXPECT_EQ(br::navigation_allowed(c.uri, br::Frame::Top), c.top_frame) << c.uri;
    // navigation_allowed for the top frame and top_frame_uri_allowed must agree on every row.
    EXPECT_EQ(br::top_frame_uri_allowed(c.uri), c.top_frame) << c.uri;
  }
}

TEST(BridgeRules, PermissionSetByLabelAndOperation) {
  const char* allowed_ops[] = {
      "window.minimize",       "window.maximize",      "window.unmaximize", "window.toggleMaximize",
      "window.isMaximized",    "window.startDragging", "window.close",      "window.destroy",
      "window.interceptClose", "dialog.open",          "dialog.save",       "event.listen",
      "event.unlisten",        "event.emit",           "webview.create",    "window.print"};
  const char* refused_ops[] = {
      "window.setTitle", "window.setFocus",       "window.unminimize", "window.show", "window.hide",
      "window.setSize",  "window.setDecorations", "fs.readFile",       "shell.open",  "",
      "window.minimize "};
  // A label passes when it is exactly "main", or "doc-" followed by a non-empty tail. The tail may
  // hold '_', ':' and '/', but not a space or a quote. Operations must match exactly, so
  // "window.minimize " with a trailing space is refused.
  const char* labels_in[] = {"main", "doc-1734000000000", "doc-a_b:c/d"};
  const char* labels_out[] = {"", "Main", "doc-", "doc", "docs-1", "settings", "doc-1 2", "doc-\"x", "main2"};
  for (const char* label : labels_in) {
    for (const char* op : allowed_ops) EXPECT_TRUE(br::operation_allowed(label, op)) << label << " " << op;
    for (const char* op : refused_ops) EXPECT_FALSE(br::operation_allowed(label, op)) << label << " " << op;
  }
  for (const char* label : labels_out) {
    // Outside labels are tried only with the allowed operations, since the refused ones fail on
    // every label.
    for (const char* op : allowed_ops) EXPECT_FALSE(br::operation_allowed(label, op)) << label << " " << op;
  }
  EXPECT_EQ(br::operation_refused_message("doc-1", "window.setTitle"),
            "window.setTitle not allowed on window \"doc-1\": the operation is not in the window's permission set");
}

TEST(BridgeRules, NewWindowPageIsOurIndexWithItsQuery) {
  struct Case {
    const char* url;
    std::optional<std::string> page;
  };
  // A relative "index.html", "/index.html" or the full app address is turned into the full app
  // address with its query kept. A space in the query, a path step after index.html, another file
  // or another host gives nullopt.
  const Case cases[] = {
      {"index.html", "vantorel://app/index.html"},
      {"index.html?file=%2Fx%2Fa.md", "vantorel://app/index.html?file=%2Fx%2Fa.md"},
      {"/index.html?file=a", "vantorel://app/index.html?file=a"},
      {"vantorel://app/index.html?file=b", "vantorel://app/index.html?file=b"},
      {"index.htmlx", std::nullopt},
      {"index.html/../x", std::nullopt},
      {"index.html?file=a b", std::nullopt},
      {"https://evil.example/index.html", std::nullopt},
      {"//evil.example/index.html", std::nullopt},
      {"file:///tmp/index.html", std::nullopt},
      {"vantorel://evil/index.html", std::nullopt},
      {"vantorel://app/other.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(br::window_page_uri(c.url), c.page) << c.url;
}

TEST(BridgeRules, RequestEnvelope) {
  const std::string token = "3f9a";
  // The fields are the token, the kind, the name and the argument text. "invoke" gives Invoke and
  // "op" gives Operation.
  auto ok = br::decode_request({"3f9a", "invoke", "stat_file", R"({"path":"/a"})"}, token);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value().kind, br::RequestKind::Invoke);
  EXPECT_EQ(ok.value().name, "stat_file");
  EXPECT_EQ(ok.value().args, vt::Json::parse(R"({"path":"/a"})"));

  // An empty text, "null" and "{}" all give an empty object as arguments.
  for (const char* none : {"", "null", "{}"}) {
    auto no_args = br::decode_request({"3f9a", "op", "window.minimize", none}, token);
    ASSERT_TRUE(no_args.ok()) << none;
    EXPECT_EQ(no_args.value().kind, br::RequestKind::Operation);
    EXPECT_EQ(no_args.value().args, vt::Json::object()) << none;
  }

  struct Bad {
    br::RawMessage message;
    const char* error;
  };
  const Bad bad[] = {
      {{"", "invoke", "x", "{}"}, "bridge message refused: not from this window's page"},
      {{"3f9b", "invoke", "x", "{}"}, "bridge message refused: not from this window's page"},
      {{"3f9a0", "invoke", "x", "{}"}, "bridge message refused: not from this window's page"},
      {{"3f9", "invoke", "x", "{}"}, "bridge message refused: not from this window's page"},
      // The token is checked before anything else is looked at.
      {{"3f9b", "eval", "", "[1"}, "bridge message refused: not from this window's page"},
      {{"3f9a", "eval", "x", "{}"}, "bridge message of unknown kind"},
      {{"3f9a", "", "x", "{}"}, "bridge message without a kind"},
      {{"3f9a", "invoke", "", "{}"}, "bridge message without a name"},
      {{"3f9a", "invoke", "x", "[1]"}, "invalid args for x: expected an object"},
      {{"3f9a", "invoke", "x", R"("text")"}, "invalid args for x: expected an object"},
      {{"3f9a", "invoke", "x", R"({"a":)"}, "invalid args `args` for command `x`: the arguments are not JSON text"},
  };
  for (const auto& b : bad) {
    auto r = br::decode_request(b.message, token);
    ASSERT_FALSE(r.ok()) << b.message.args;
    EXPECT_EQ(r.error().message, b.error) << b.message.args;
  }
  // A window without a token accepts nothing.
  EXPECT_FALSE(br::decode_request({"", "invoke", "x", "{}"}, "").ok());
}

// An object of n keys, each holding value, as JSON text.
std::string object_of(std::size_t n, const std::string& value = "0") {
  // For n = 2 this gives {"k0":0,"k1":0}.
  std::string s = "{";
  for (std::size_t i = 0; i < n; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + value;
  return s + "}";
}

TEST(BridgeRules, ArgumentsOverALimitAreRefusedBeforeParsing) {
  const std::string token = "3f9a";
  struct Case {
    std::string args;
    bool ok;
    const char* error;
  };
  // The key count and the byte size are checked on the raw text before parsing. Keys of nested
  // objects count, so "a" plus kMaxArgsKeys inner keys is one over. kMaxArgsBytes x's plus the
  // wrapping passes the byte limit.
  const Case cases[] = {
      {object_of(br::kMaxArgsKeys), true, ""},
      {object_of(br::kMaxArgsKeys + 1), false,
       "invalid args `args` for command `read_text_file`: the arguments hold more than 10000 keys"},
      // Keys of nested objects count too; colons inside strings do not.
      {R"({"a":)" + object_of(br::kMaxArgsKeys) + "}", false,
       "invalid args `args` for command `read_text_file`: the arguments hold more than 10000 keys"},
      {R"({"a":")" + std::string(20000, ':') + R"("})", true, ""},
      {R"({"a":")" + std::string(br::kMaxArgsBytes, 'x') + R"("})", false,
       "invalid args `args` for command `read_text_file`: the arguments are larger than 256 MiB"},
  };
  for (const auto& c : cases) {
    auto r = br::decode_request({token, "invoke", "read_text_file", c.args}, token);
    EXPECT_EQ(r.ok(), c.ok) << c.args.substr(0, 40);
    // The message is compared only when both the row and the result failed. An unexpected success
    // is already reported by the check above.
    if (!c.ok && !r.ok()) {
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

TEST(BridgeRules, LoneSurrogatesArriveAsReplacementCharacters) {
  const std::string token = "3f9a";
  struct Case {
    const char* args;
    const char* content;  // the UTF-8 value of "content" after decoding
  };
  // Each lone surrogate becomes U+FFFD, the bytes EF BF BD. A valid pair becomes one four-byte
  // character.
  const Case cases[] = {
      {R"({"content":"a\ud800b"})",
       "a\xEF\xBF\xBD"
       "b"},
      {R"({"content":"a\udc00"})", "a\xEF\xBF\xBD"},
      {R"({"content":"\uDBFF"})", "\xEF\xBF\xBD"},
      // A pair stays a pair; a high surrogate before a pair is alone.
      {R"({"content":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
      {R"({"content":"\ud800\ud83d\ude00"})", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"({"content":"\ud800\u0041"})",
       "\xEF\xBF\xBD"
       "A"},
      // An escaped backslash is not the start of an escape.
      {R"({"content":"\\ud800"})", "\\ud800"},
      {R"({"content":"\"\ud800"})", "\"\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    auto r = br::decode_request({token, "invoke", "write_text_file", c.args}, token);
    ASSERT_TRUE(r.ok()) << c.args << ": " << r.error().message;
    EXPECT_EQ(r.value().args.at("content").get<std::string>(), c.content) << c.args;
  }
  // In keys and in nested values alike.
  auto nested = br::decode_request({token, "invoke", "x", R"({"k\udfff":["\ud801"]})"}, token);
  ASSERT_TRUE(nested.ok());
  // Surrogates in keys and in array items are replaced in the same way.
  EXPECT_EQ(nested.value().args, vt::Json::parse("{\"k\xEF\xBF\xBD\":[\"\xEF\xBF\xBD\"]}"));
}

TEST(BridgeRules, APageThatDiesAgainWithinAMinuteIsNotReloaded) {
  using br::CrashResponse;
  // Times are in microseconds, so s is one second.
  constexpr std::int64_t s = 1'000'000;
  struct Case {
    std::int64_t previous, now;
    CrashResponse response;
  };
  // A previous time of 0 means no earlier crash, so the page reloads. After that, a crash less
  // than 60 seconds after the last one shows the error page. At exactly 60 s (160 s against 100 s)
  // it reloads.
  const Case cases[] = {
      {0, 5 * s, CrashResponse::Reload},  // the first death
      {100 * s, 100 * s + 1, CrashResponse::ShowError},
      {100 * s, 159 * s, CrashResponse::ShowError},
      {100 * s, 160 * s - 1, CrashResponse::ShowError},
      {100 * s, 160 * s, CrashResponse::Reload},
      {100 * s, 3600 * s, CrashResponse::Reload},
  };
  for (const auto& c : cases)
    EXPECT_EQ(br::after_page_crash(c.previous, c.now), c.response) << c.previous << " " << c.now;

  // The error page's link leads back to our own page only, escaped.
  const std::string page = br::page_crashed_html("vantorel://app/index.html?file=%2Fa.md&x=\"><script>");
  // The query's &, quote and angle brackets are escaped inside the href, so no "<script" survives.
  // A URL outside the app is replaced by the bare index page.
  EXPECT_NE(page.find(R"(href="vantorel://app/index.html?file=%2Fa.md&amp;x=&quot;&gt;&lt;script&gt;")"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(br::page_crashed_html("https://evil.example/").find(R"(href="vantorel://app/index.html")"),
            std::string::npos);
}

TEST(BridgeRules, ReplyEnvelopeCarriesValuesAsData) {
  // Values are written as JSON, so a quote or "</script>" in a message stays a string.
  EXPECT_EQ(br::encode_reply(true, vt::Json::array()), R"({"ok":true,"value":[]})");
  EXPECT_EQ(br::encode_reply(true, nullptr), R"({"ok":true,"value":null})");
  EXPECT_EQ(br::encode_reply(false, "读取文件失败：\"</script>"),
            R"({"ok":false,"error":"读取文件失败：\"</script>"})");
  // Invalid UTF-8 in a value is replaced, not thrown on.
  EXPECT_EQ(br::encode_reply(true, std::string("a\xff")), "{\"ok\":true,\"value\":\"a\xEF\xBF\xBD\"}");
}

// Arrays nested `levels` deep, built without recursion.
vt::Json nested(std::size_t levels) {
  // Each step moves the last array into a new outer one without recursion. For example, nested(3)
  // is [[[]]].
  vt::Json v = vt::Json::array();
  for (std::size_t i = 1; i < levels; ++i) {
    vt::Json outer = vt::Json::array();
    outer.push_back(std::move(v));
    v = std::move(outer);
  }
  return v;
}

// A message nested far deeper than any command needs is refused before it is
// parsed, and no value is ever written by walking it one level per call.
TEST(BridgeRules, DeepNestingIsRefusedAndNeverWalked) {
  const std::string token = "3f9a";
  // args_of(n) wraps n nested arrays in the object, so its depth is n + 1. kMaxJsonDepth − 1
  // arrays is at the limit, and kMaxJsonDepth arrays is one over.
  auto args_of = [](std::size_t arrays) {
    return R"({"a":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  struct Case {
    std::string args;
    bool ok;
  } cases[] = {
      {args_of(br::kMaxJsonDepth - 1), true},  // the object and 255 arrays
      {args_of(br::kMaxJsonDepth), false},
      {args_of(70000), false},
      // Brackets inside strings are text.
      {R"({"a":")" + std::string(70000, '[') + R"("})", true},
  };
  for (const auto& c : cases) {
    auto r = br::decode_request({token, "invoke", "read_text_file", c.args}, token);
    EXPECT_EQ(r.ok(), c.ok) << c.args.substr(0, 40);
    // Every refused row must carry the same depth message, including the 70000-level one.
    if (!r.ok())
      EXPECT_EQ(r.error().message,
                "invalid args `args` for command `read_text_file`: the arguments nest deeper than 256 levels");
  }

  // A scalar has depth 0 and each array adds one. 70000 levels are measured without one call per
  // level.
  EXPECT_EQ(br::json_depth(vt::Json(1)), 0u);
  EXPECT_EQ(br::json_depth(nested(br::kMaxJsonDepth)), br::kMaxJsonDepth);
  const vt::Json deep = nested(70000);
  EXPECT_EQ(br::json_depth(deep), 70000u);
  // Over the limit, encode_reply sends a failure and dump_json writes a message string, instead of
  // the value.
  EXPECT_EQ(br::encode_reply(true, deep), R"({"ok":false,"error":"reply nested deeper than 256 levels"})");
  EXPECT_EQ(br::dump_json(deep), R"("JSON nested deeper than 256 levels")");
  // Up to the limit, values are written as they are.
  const vt::Json at_limit = nested(br::kMaxJsonDepth - 1);
  // nested(255) is under the limit, so it is written unchanged.
  EXPECT_EQ(br::encode_reply(true, at_limit), R"({"ok":true,"value":)" + at_limit.dump() + "}");
}

// The window's settings reach the page script as data: a label or command
// name with quotes or "</script>" comes back as it went in.
TEST(BridgeRules, PageConfigCarriesTheWindowsSettingsAsData) {
  // The label and a command name hold quotes and "</script>", and both must parse back unchanged.
  const std::string text = br::page_config_json("vantorel", "ab12", "doc-\"x</script>", {"read_text_file", "x\"y"});
  const vt::Json config = vt::Json::parse(text);
  EXPECT_EQ(config.at("handler"), "vantorel");
  EXPECT_EQ(config.at("token"), "ab12");
  EXPECT_EQ(config.at("label"), "doc-\"x</script>");
  EXPECT_EQ(config.at("origin"), "vantorel://app");
  EXPECT_EQ(config.at("bodyCommands"), vt::Json::array({"read_text_file", "x\"y"}));
  const vt::Json& lane = config.at("bodyCall");
  EXPECT_EQ(lane.at("url"), "vantorel://app/__bridge");
  EXPECT_EQ(lane.at("tokenHeader"), "X-Vantorel-Token");
  // moveAt is the same 4096 that the reply side uses for moved strings.
  EXPECT_EQ(lane.at("moveAt"), 4096);
  EXPECT_EQ(lane.at("fastFunction"), "__vantorelBodyCall");
  // Seven keys: handler, token, label, origin, bodyCommands, bodyCall and instance.
  EXPECT_EQ(config.size(), 7u) << text;
}

// The built script runs as it stands, in one block after its settings.
TEST(BridgeRules, PageGlobalScriptPutsTheSettingsInABlockBeforeTheBuiltScript) {
  // The settings become a const inside a block, so the name stays local to the block. The script
  // follows unchanged, then a newline and the closing brace.
  EXPECT_EQ(br::page_global_script("(function() {\n\tinstall(VANTOREL_PAGE_CONFIG);\n})();\n", R"({"token":"ab12"})"),
            "{\nconst VANTOREL_PAGE_CONFIG = {\"token\":\"ab12\"};\n"
            "(function() {\n\tinstall(VANTOREL_PAGE_CONFIG);\n})();\n\n}\n");
}

// Every window of one run names the same run, and the page can read it.
TEST(BridgeRules, PageConfigNamesTheRun) {
  // The run's name is 32 lowercase hex digits.
  const std::string& run = br::process_instance();
  EXPECT_EQ(run.size(), 32u);
  EXPECT_EQ(run.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The same address on each call shows one value held for the whole run.
  EXPECT_EQ(&br::process_instance(), &run);
  for (const char* label : {"main", "doc-1"}) {
    const vt::Json config = vt::Json::parse(br::page_config_json("vantorel", "ab12", label, {}));
    EXPECT_EQ(config.at("instance"), run) << label;
    EXPECT_EQ(config.at("label"), label);
    EXPECT_EQ(config.at("bodyCommands"), vt::Json::array());
  }
}

TEST(BridgeRules, SaveDialogDefaultExtension) {
  struct Case {
    const char* path;
    const char* ext;
    const char* out;
  };
  // ".ext" is added when the last name has no extension, and a bare trailing dot is replaced. A
  // dot in a folder name does not count, and ".profile" counts as having none. "*" or an empty
  // extension adds nothing.
  const Case cases[] = {
      {"/home/u/notes", "md", "/home/u/notes.md"},
      {"/home/u/notes.", "md", "/home/u/notes.md"},
      {"/home/u/notes.txt", "md", "/home/u/notes.txt"},
      {"/home/u/.profile", "md", "/home/u/.profile.md"},
      {"/home/u.d/notes", "html", "/home/u.d/notes.html"},
      {"/home/u/notes", "*", "/home/u/notes"},
      {"/home/u/notes", "", "/home/u/notes"},
  };
  for (const auto& c : cases) EXPECT_EQ(br::with_default_extension(c.path, c.ext), c.out) << c.path;
}

TEST(BridgeRules, FilterExtensionGlobIgnoresCase) {
  // Each letter becomes a bracket holding both cases, and digits stay as they are. A '[' is
  // bracketed so it matches itself, and "*" stays as it is.
  EXPECT_EQ(br::extension_glob("md"), "*.[mM][dD]");
  EXPECT_EQ(br::extension_glob("mp4"), "*.[mM][pP]4");
  EXPECT_EQ(br::extension_glob("*"), "*");
  EXPECT_EQ(br::extension_glob("a[b"), "*.[aA][[][bB]");
}

}  // namespace
