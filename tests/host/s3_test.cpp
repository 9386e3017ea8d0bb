// The S3 commands: settings decoding and check, request targets, and real
// requests against a local S3-compatible server that checks signatures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "lib/base64.hpp"
#include "platform/core/regular_file.hpp"
#include "s3/client.hpp"
#include "s3/config.hpp"
#include "s3/sigv4.hpp"
#include "s3_helpers.hpp"

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::Harness;
using test::TempDir;

void expect_failure(const Outcome& o, std::string_view starts_with) {
  ASSERT_FALSE(o.ok) << o.value.dump();
  EXPECT_TRUE(o.message().starts_with(starts_with)) << o.message();
}

// ---- settings ----------------------------------------------------------------

TEST(S3Settings, DecodingTable) {
  const std::string prefix = "invalid args `config` for command `s3_test_connection`: ";
  struct Case {
    Json config;
    std::string error;  // empty: decodes
  };
  const Case cases[] = {
      {{{"region", "r"}, {"bucket", "b"}, {"accessKey", "a"}, {"secretKey", "s"}}, ""},
      {{{"region", "r"}, {"bucket", "b"}, {"accessKey", "a"}, {"secretKey", "s"}, {"autoUpload", {1, 2}}}, ""},
      {{{"region", "r"}, {"bucket", "b"}, {"accessKey", "a"}}, "missing field `secretKey`"},
      {{{"secretKey", "s"}, {"accessKey", "a"}}, "missing field `region`"},
      {{{"region", "r"}, {"bucket", "b"}, {"accessKey", "a"}, {"secretKey", nullptr}},
       "invalid type: null, expected a string (field `secretKey`)"},
      {{{"region", "r"}, {"Bucket", "b"}, {"bucket", 5}, {"accessKey", "a"}, {"secretKey", "s"}},
       "invalid type: an integer, expected a string (field `bucket`)"},
      {Json::array({"", "r", "b", "a", "s"}), ""},
      {Json::array({"", "r", "b", "a", "s", "p", "u"}), ""},
      {Json::array({"", "r", "b", "a"}), "invalid length 4, expected struct S3Config with 7 elements"},
      {Json::array(), "invalid length 1, expected struct S3Config with 7 elements"},
      {Json::array({"e"}), "invalid length 1, expected struct S3Config with 7 elements"},
      {Json::array({"", "r", "b", "a", "s", "p", "u", "x"}), "invalid length 8, expected fewer elements in array"},
      {Json::array({"", "r", "b", "a", false}), "invalid type: a boolean, expected a string (field `secretKey`)"},
      {nullptr, "invalid type: null, expected struct S3Config"},
      {"config", "invalid type: a string, expected struct S3Config"},
      {{{"region", {"r"}}, {"bucket", "b"}, {"accessKey", "a"}, {"secretKey", "s"}},
       "invalid type: a sequence, expected a string (field `region`)"},
      {{{"region", "r"}, {"bucket", {{"b", 1}}}, {"accessKey", "a"}, {"secretKey", "s"}},
       "invalid type: a map, expected a string (field `bucket`)"},
  };
  for (const auto& c : cases) {
    Json args = {{"config", c.config}};
    ArgReader reader(args, "s3_test_connection");
    try {
      const S3Config config = decode_s3_config(reader);
      EXPECT_TRUE(c.error.empty()) << c.config.dump();
      EXPECT_EQ(config.region, "r");
      EXPECT_EQ(config.secretKey, "s");
    } catch (const BridgeRejection& r) {
      EXPECT_EQ(r.what(), prefix + c.error) << c.config.dump();
    }
  }
  // The secret's value never appears in a message.
  Json args = {{"config", {{"region", "r"}, {"bucket", "b"}, {"accessKey", "a"}, {"secretKey", {"TOPSECRET"}}}}};
  ArgReader reader(args, "s3_upload_image");
  try {
    decode_s3_config(reader);
    ADD_FAILURE();
  } catch (const BridgeRejection& r) {
    EXPECT_EQ(std::string(r.what()).find("TOPSECRET"), std::string::npos) << r.what();
  }
}

TEST(S3Settings, CheckTable) {
  const std::pair<S3Config, std::string> cases[] = {
      {{"", "us-east-1", "b", "a", "s", "", ""}, ""},
      {{" https://s3.example.com/ ", "r", "b", "a", "s", "", ""}, ""},
      {{"http://", "r", "b", "a", "s", "", ""}, ""},
      {{"", "", "  ", "a", "s", "", ""}, "请先在 S3 设置里填写存储桶（Bucket）。"},
      {{"", "\u3000", "b", "a", "s", "", ""}, "请先在 S3 设置里填写区域（Region）。"},
      {{"", "r", "b", "a", " ", "", ""}, "请先在 S3 设置里填写 Access Key 与 Secret Key。"},
      {{"", "r", "b", "", "s", "", ""}, "请先在 S3 设置里填写 Access Key 与 Secret Key。"},
      {{"127.0.0.1:9000", "r", "b", "a", "s", "", ""}, "服务端点需以 http:// 或 https:// 开头。"},
      {{"HTTPS://s3.example.com", "r", "b", "a", "s", "", ""}, ""},
  };
  for (const auto& [config, message] : cases) {
    const auto problem = check_s3_config(config);
    EXPECT_EQ(problem.value_or(""), message) << config.endpoint << "|" << config.bucket;
  }
}

// Settings that would send a request somewhere else than the bucket, or put
// a password into the addresses written into documents.
TEST(S3Settings, HostileSettingsTable) {
  const std::string user_info = "服务端点不能包含用户名或密码。";
  const std::string bucket = "存储桶名称不合法：只能包含小写字母、数字、点和连字符，并以字母或数字开头和结尾。";
  const std::string prefix = "路径前缀不合法：不能包含“.”或“..”目录，也不能包含 ? 或 #。";
  struct Case {
    std::string endpoint, bucket, prefix, message;
  };
  const Case cases[] = {
      // Endpoints: the scheme in any case; no user information.
      {"HTTP://127.0.0.1:9000", "bucket", "", ""},
      {"hTtPs://s3.example.com/", "bucket", "", ""},
      {"http://user:password@127.0.0.1:9000", "bucket", "", user_info},
      {"https://key@s3.example.com/", "bucket", "", user_info},
      {"https://s3.example.com/path@x", "bucket", "", ""},
      {"ftp://s3.example.com", "bucket", "", "服务端点需以 http:// 或 https:// 开头。"},
      // Buckets, by the naming rules.
      {"", "../../admin?x=1#", "", bucket},
      {"", "127.0.0.1:18555/x?", "", bucket},
      {"http://127.0.0.1:9000", "a/b", "", bucket},
      {"", "My_Bucket", "", bucket},
      {"", "UPPER", "", bucket},
      {"", "a..b", "", bucket},
      {"", "-ab", "", bucket},
      {"", "ab-", "", bucket},
      {"", ".ab", "", bucket},
      {"", "192.168.1.1", "", bucket},
      {"", "xn--abc", "", bucket},
      {"", "abc-s3alias", "", bucket},
      {"", std::string(64, 'a'), "", bucket},
      {"", std::string(63, 'a'), "", ""},
      {"", "my.bucket-1", "", ""},
      {"", "1.2.3", "", ""},
      // Prefixes.
      {"", "bucket", "../x", prefix},
      {"", "bucket", "notes/../../x", prefix},
      {"", "bucket", "a/./b", prefix},
      {"", "bucket", "..", prefix},
      {"", "bucket", "notes/..", prefix},
      {"", "bucket", "a?b", prefix},
      {"", "bucket", "a#b", prefix},
      {"", "bucket", "notes/2024/", ""},
      {"", "bucket", "/notes//a..b/.x/", ""},
  };
  for (const auto& c : cases) {
    const S3Config config{c.endpoint, "us-east-1", c.bucket, "a", "s", c.prefix, ""};
    EXPECT_EQ(check_s3_config(config).value_or(""), c.message) << c.endpoint << "|" << c.bucket << "|" << c.prefix;
  }
  // Without an endpoint the region is part of the host name.
  const std::string region = "区域（Region）不合法：只能包含小写字母、数字和连字符。";
  const std::pair<S3Config, std::string> regions[] = {
      {{"", "us-east-1@127.0.0.1:18555/", "bucket", "a", "s", "", ""}, region},
      {{"", "x.127.0.0.1.example", "bucket", "a", "s", "", ""}, region},
      {{"", "cn-north-1", "bucket", "a", "s", "", ""}, ""},
      // With an endpoint it only names the signing scope.
      {{"http://127.0.0.1:9000", "Garage_Region", "bucket", "a", "s", "", ""}, ""},
  };
  for (const auto& [config, message] : regions)
    EXPECT_EQ(check_s3_config(config).value_or(""), message) << config.region;
  // An upper-case scheme is sent, and answered, in lower case.
  const S3Config upper{"HTTPS://s3.example.com:9000/", "r", "b", "a", "s", "", ""};
  EXPECT_EQ(s3_request_target(upper.trimmed(), "k.png").url, "https://s3.example.com:9000/b/k.png");
}

// ---- requests, without a server -----------------------------------------------

TEST(S3Requests, ObjectKeysTargetsAndContentTypes) {
  const std::tuple<std::string, std::string, std::string> keys[] = {
      {"notes", "a.png", "notes/a.png"}, {"notes/", "a.png", "notes/a.png"},
      {"/", "a.png", "a.png"},           {"", "a.png", "a.png"},
      {"a//", "a.png", "a//a.png"},      {"//x/y", "a.png", "x/y/a.png"},
  };
  for (const auto& [prefix, name, key] : keys) EXPECT_EQ(s3_object_key(prefix, name), key) << prefix;

  struct Target {
    std::string endpoint, region, key, url, host, path;
  };
  const Target targets[] = {
      {"", "us-east-1", "k/a b.png", "https://b.s3.us-east-1.amazonaws.com/k/a%20b.png", "b.s3.us-east-1.amazonaws.com",
       "/k/a%20b.png"},
      {"", "cn-north-1", "", "https://b.s3.cn-north-1.amazonaws.com.cn/", "b.s3.cn-north-1.amazonaws.com.cn", "/"},
      {"http://127.0.0.1:9000//", "r", "/x.png", "http://127.0.0.1:9000/b/x.png", "127.0.0.1:9000", "/b/x.png"},
      {"https://minio.example.com", "r", "", "https://minio.example.com/b/", "minio.example.com", "/b/"},
      // An endpoint with a path of its own: the path is sent and signed.
      {"https://example.com/s3/", "r", "x", "https://example.com/s3/b/x", "example.com", "/s3/b/x"},
  };
  for (const auto& t : targets) {
    S3Config c{t.endpoint, t.region, "b", "a", "s", "", ""};
    const S3RequestTarget r = s3_request_target(c.trimmed(), t.key);
    EXPECT_EQ(r.url, t.url);
    EXPECT_EQ(r.host, t.host);
    EXPECT_EQ(r.canonical_path, t.path);
  }

  const std::pair<std::string, std::string> types[] = {
      {"photo.JPEG", "image/jpeg"},
      {"a.jpg", "image/jpeg"},
      {"a.png", "image/png"},
      {"a.gif", "image/gif"},
      {"a.webp", "image/webp"},
      {"a.avif", "image/avif"},
      {"a.SVG", "image/svg+xml"},
      {"a.bmp", "image/bmp"},
      {"a.ico", "image/x-icon"},
      {"png", "image/png"},
      {"photo", "application/octet-stream"},
      {"a.png.txt", "application/octet-stream"},
  };
  for (const auto& [name, type] : types) EXPECT_EQ(content_type_for(name), type) << name;
}

TEST(S3Requests, ErrorBodiesAndStatusLines) {
  const std::string body = "<Error><Code> AccessDenied </Code><Message>Access &amp; Denied</Message></Error>";
  EXPECT_EQ(xml_tag_text(body, "Code").value_or("-"), "AccessDenied");
  EXPECT_EQ(xml_tag_text(body, "Message").value_or("-"), "Access &amp; Denied");
  EXPECT_FALSE(xml_tag_text("<Code>x", "Code").has_value());
  EXPECT_FALSE(xml_tag_text("", "Code").has_value());
  EXPECT_EQ(http_status_line(403), "403 Forbidden");
  EXPECT_EQ(http_status_line(599), "599 <unknown status code>");
}

TEST(S3Requests, UnfinishedWorkReplies) {
  // The reply when a task's work panicked or was cancelled, for the asset and
  // S3 commands.
  const std::pair<std::string, std::string> cases[] = {
      {"copy_to_assets", "boom"},
      {"save_bytes_to_assets", "boom"},
      {"read_file_base64", "读取任务失败：boom"},
      {"s3_test_connection", "连接测试失败：boom"},
      {"s3_upload_image", "上传任务失败：boom"},
      {"s3_upload_base64", "上传任务失败：boom"},
  };
  for (const auto& [name, reply] : cases) {
    const CommandEntry* entry = find_command(name);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->kind, CommandKind::Async);
    const Outcome o = entry->on_task_failure("boom");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message(), reply) << name;
  }
}

// ---- against the local server ---------------------------------------------------

class S3Server : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new test::LocalS3(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static S3Config config(std::string secret = "S3RVER", std::string bucket = "bucket") {
    return S3Config{server_->endpoint() + "/", "us-east-1", bucket, "S3RVER", secret, "", ""};
  }
  static Json config_json(const S3Config& c) {
    return {{"endpoint", c.endpoint},   {"region", c.region}, {"bucket", c.bucket},        {"accessKey", c.accessKey},
            {"secretKey", c.secretKey}, {"prefix", c.prefix}, {"publicBase", c.publicBase}};
  }
  static std::string object_url(const std::string& encoded_key) {
    return server_->endpoint() + "/bucket/" + encoded_key;
  }

  static test::LocalS3* server_;
  Harness h;
  TempDir dir;
};
test::LocalS3* S3Server::server_ = nullptr;

TEST_F(S3Server, UploadThenReadBack) {
  const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, '\x7f');
  test::write_file(dir / "in.png", bytes);
  S3Config c = config();
  c.prefix = " notes/ ";
  // Spaces, Chinese, "+", "~" and dot segments: the path goes out exactly as signed.
  const std::pair<std::string, std::string> names[] = {
      {"图 片 a+b~.png", "notes/%E5%9B%BE%20%E7%89%87%20a%2Bb~.png"},
      {"x/../y.png", "notes/x/../y.png"},
  };
  for (const auto& [name, encoded] : names) {
    const Outcome o = h.call("s3_upload_image",
                             {{"config", config_json(c)}, {"filePath", (dir / "in.png").string()}, {"fileName", name}});
    ASSERT_TRUE(o.ok) << o.value.dump();
    EXPECT_EQ(o.value, object_url(encoded));
    const test::HttpGet got = test::http_get(object_url(encoded));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.content_type, "image/png");
    EXPECT_EQ(got.body, bytes);
  }

  // Base64 upload; surrounding white space is accepted; the public base
  // replaces the server address.
  c.prefix = "";
  c.publicBase = "https://cdn.example.com/";
  const Outcome o = h.call(
      "s3_upload_base64",
      {{"config", config_json(c)}, {"base64", "\n " + encode_base64("gif bytes") + " \n"}, {"fileName", "动图.GIF"}});
  ASSERT_TRUE(o.ok) << o.value.dump();
  EXPECT_EQ(o.value, "https://cdn.example.com/bucket/%E5%8A%A8%E5%9B%BE.GIF");
  const test::HttpGet got = test::http_get(object_url("%E5%8A%A8%E5%9B%BE.GIF"));
  EXPECT_EQ(got.content_type, "image/gif");
  EXPECT_EQ(got.body, "gif bytes");

  // Strict Base64: a line break inside is refused before any request.
  expect_failure(
      h.call("s3_upload_base64", {{"config", config_json(c)}, {"base64", "QUJD\nRA=="}, {"fileName", "never.png"}}),
      "图片 base64 解码失败：Invalid symbol 10, offset 4.");
  EXPECT_EQ(test::http_get(object_url("never.png")).status, 404);
}

TEST_F(S3Server, ConnectionTest) {
  // The bucket request goes to the checking server, which verifies it with the
  // reference signer (s3rver checks a bucket request against "/bucket" while
  // the request is sent to "/bucket/").
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  auto checked = [](std::string secret, std::string bucket, std::string key) {
    return S3Config{server_->checker_endpoint() + "/", "us-east-1", bucket, key, secret, "", ""};
  };
  struct Case {
    S3Config config;
    std::time_t clock;
    std::string message;
  };
  const std::string ok = "连接成功：存储桶可访问，密钥有效。";
  const std::string denied = "服务器返回 403：密钥不正确，或该密钥无此存储桶的访问权限。";
  const Case cases[] = {
      {checked("S3RVER", "bucket", "S3RVER"), now, ok},
      {checked("S3RVER", "missing-bucket", "S3RVER"), now, "服务器返回 404：存储桶不存在（检查桶名与区域）。"},
      {checked("wrong secret", "bucket", "S3RVER"), now, denied},
      {checked("S3RVER", "bucket", "NOBODY"), now, denied},
      {checked("S3RVER", "bucket", "S3RVER"), now + 20 * 60, denied},
      {checked("S3RVER", "bucket", "S3RVER"), now - 20 * 60, denied},
  };
  for (const auto& c : cases) {
    S3Options options;
    options.clock = [t = c.clock] { return t; };
    auto r = test_bucket(c.config, options);
    EXPECT_EQ(r.ok() ? r.value() : r.error().message, c.message) << c.config.bucket << "/" << c.config.accessKey;
  }
  // Through the command, with the five-element array form.
  const Outcome arr =
      h.call("s3_test_connection",
             {{"config", Json::array({server_->checker_endpoint(), "us-east-1", "bucket", "S3RVER", "S3RVER"})}});
  EXPECT_EQ(arr.value, ok);
}

TEST_F(S3Server, RefusedUploadsCarryTheServersCodeAndMessage) {
  test::write_file(dir / "a.png", "a");
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  struct Case {
    S3Config config;
    std::time_t clock;
    std::string message;
  };
  const Case cases[] = {
      {config("wrong secret"), now,
       "S3 返回 403 Forbidden（SignatureDoesNotMatch）：The request signature we calculated does not match"},
      {S3Config{config().endpoint, "us-east-1", "bucket", "NOBODY", "S3RVER", "", ""}, now,
       "S3 返回 403 Forbidden（InvalidAccessKeyId）：The AWS Access Key Id you provided does not exist"},
      {config(), now + 20 * 60, "S3 返回 403 Forbidden（RequestTimeTooSkewed）："},
      {config(), now - 20 * 60, "S3 返回 403 Forbidden（RequestTimeTooSkewed）："},
      {config("S3RVER", "missing-bucket"), now, "S3 返回 404 Not Found（NoSuchBucket）："},
  };
  for (const auto& c : cases) {
    S3Options options;
    options.clock = [t = c.clock] { return t; };
    auto r = upload_image_file(c.config, (dir / "a.png").string(), "refused.png", options);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().message.starts_with(c.message)) << r.error().message;
    EXPECT_EQ(r.error().message.find("wrong secret"), std::string::npos);
  }
  EXPECT_EQ(test::http_get(object_url("refused.png")).status, 404);

  // A clock a few minutes off is still within what the service accepts.
  S3Options slightly_off;
  slightly_off.clock = [now] { return now + 5 * 60; };
  EXPECT_TRUE(upload_image_file(config(), (dir / "a.png").string(), "accepted.png", slightly_off).ok());
}

TEST_F(S3Server, StatusesRedirectsAndUnreachableServers) {
  test::write_file(dir / "a.png", "a");
  const std::string fixed = server_->checker_endpoint();
  const std::pair<std::string, std::string> uploads[] = {
      {"status-403", "S3 返回 403 Forbidden"},
      {"status-599", "S3 返回 599 <unknown status code>"},
      {"redirect", "S3 返回 307 Temporary Redirect"},  // not followed
  };
  for (const auto& [bucket, message] : uploads) {
    const S3Config c{fixed, "r", bucket, "a", "s", "", ""};
    auto r = upload_image_file(c, (dir / "a.png").string(), "a.png");
    EXPECT_EQ(r.ok() ? "ok" : r.error().message, message);
  }
  EXPECT_EQ(test::http_get(object_url("redirected")).status, 404);
  const std::pair<std::string, std::string> tests[] = {
      {"status-500", "服务器返回 500 Internal Server Error。"},
      {"status-204", "连接成功：存储桶可访问，密钥有效。"},
  };
  for (const auto& [bucket, message] : tests) {
    auto r = test_bucket(S3Config{fixed, "r", bucket, "a", "s", "", ""});
    EXPECT_EQ(r.ok() ? r.value() : r.error().message, message);
  }

  // Nothing listens on a port just released.
  const S3Config closed{"http://127.0.0.1:1", "r", "b", "a", "s", "", ""};
  auto r = test_bucket(closed);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message.starts_with("连接 S3 失败：")) << r.error().message;
}

// Takes one HTTP request on a local port and answers 200: what the client
// sent, headers and body, as it came.
class CapturingServer {
 public:
  CapturingServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CapturingServer() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // After the request is answered.
  std::string header(const std::string& lower_name) {
    if (thread_.joinable()) thread_.join();
    return header_in(head_, lower_name);
  }
  const std::string& body() {
    if (thread_.joinable()) thread_.join();
    return body_;
  }

 private:
  void serve() {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string in;
    char buf[65536];
    while (in.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
    }
    const auto end = in.find("\r\n\r\n");
    head_ = in.substr(0, end + 2);
    for (char& ch : head_) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    body_ = in.substr(end + 4);
    const std::size_t want = std::stoul(header_in(head_, "content-length"));
    if (!header_in(head_, "expect").empty()) (void)!::write(c, "HTTP/1.1 100 Continue\r\n\r\n", 25);
    while (body_.size() < want) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      body_.append(buf, static_cast<std::size_t>(n));
    }
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::write(c, reply, sizeof reply - 1);
    ::close(c);
  }
  static std::string header_in(const std::string& head, const std::string& name) {
    const auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const auto from = at + name.size() + 4;
    return head.substr(from, head.find("\r\n", from) - from);
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string head_, body_;
};

TEST(S3Requests, AFileOfManyReadBlocksIsHashedAsItIsReadAndSentWhole) {
  // Random bytes over several of the read's blocks, the last one short: the
  // request announces the hash of the whole file and carries the file.
  std::mt19937 rng(3);
  std::string bytes(1300 * 1024 + 17, '\0');
  for (auto& b : bytes) b = static_cast<char>(rng());
  TempDir dir;
  test::write_file(dir / "blocks.bin", bytes);
  CapturingServer server;
  const S3Config config{server.endpoint(), "us-east-1", "bucket", "a", "s", "", ""};
  auto r = upload_image_file(config, (dir / "blocks.bin").string(), "blocks.bin");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(server.header("x-amz-content-sha256"), sha256_hex(bytes));
  EXPECT_EQ(server.header("content-length"), std::to_string(bytes.size()));
  EXPECT_TRUE(server.body() == bytes);

  // The same hash taken block by block as a read hands them on.
  Sha256Stream streamed;
  std::size_t blocks = 0;
  ReadOptions options;
  options.on_block = [&](std::string_view block) {
    ++blocks;
    streamed.update(block);
  };
  ASSERT_TRUE(read_regular_file(dir / "blocks.bin", S3_UPLOAD_LIMIT, options).ok());
  EXPECT_GT(blocks, 1u);
  EXPECT_EQ(to_hex(streamed.finish()), sha256_hex(bytes));
}

TEST_F(S3Server, UploadLimitIsInclusiveAndCheckedBeforeAnyRequest) {
  const std::string exact(S3_UPLOAD_LIMIT, 'z');
  test::write_file(dir / "exact.bin", exact);
  const Outcome ok = h.call(
      "s3_upload_image",
      {{"config", config_json(config())}, {"filePath", (dir / "exact.bin").string()}, {"fileName", "exact.bin"}});
  ASSERT_TRUE(ok.ok) << ok.value.dump();
  const test::HttpGet got = test::http_get(object_url("exact.bin"));
  EXPECT_EQ(got.content_type, "application/octet-stream");
  EXPECT_EQ(got.body.size(), S3_UPLOAD_LIMIT);
  EXPECT_TRUE(got.body == exact);

  test::write_file(dir / "over.bin", exact + "z");
  expect_failure(
      h.call("s3_upload_image",
             {{"config", config_json(config())}, {"filePath", (dir / "over.bin").string()}, {"fileName", "over.bin"}}),
      "图片超过 64MB，未上传。");
  EXPECT_EQ(test::http_get(object_url("over.bin")).status, 404);
}

TEST_F(S3Server, SettingsAndFilesAreCheckedFirst) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::string path_fifo = (dir / "fifo").string();
  const std::pair<std::string, std::string> files[] = {
      {path_fifo, "读取待上传图片失败（" + path_fifo + "）："},
      {"/dev/zero", "读取待上传图片失败（/dev/zero）："},
      {(dir / "missing.png").string(),
       "读取待上传图片失败（" + (dir / "missing.png").string() + "）：" + vt::os_error_text(ENOENT)},
  };
  for (const auto& [path, message] : files) {
    expect_failure(
        h.call("s3_upload_image", {{"config", config_json(config())}, {"filePath", path}, {"fileName", "f.png"}}),
        message);
  }
  // A failed settings check reads nothing and sends nothing.
  S3Config no_bucket = config();
  no_bucket.bucket = " ";
  for (const char* command : {"s3_upload_image", "s3_upload_base64", "s3_test_connection"}) {
    expect_failure(h.call(command, {{"config", config_json(no_bucket)},
                                    {"filePath", path_fifo},
                                    {"base64", "not base64"},
                                    {"fileName", "f.png"}}),
                   "请先在 S3 设置里填写存储桶（Bucket）。");
  }
  // Arguments are decoded in order: config first.
  expect_failure(h.call("s3_upload_base64", {{"base64", 1}}), "invalid args `config` for command `s3_upload_base64`");
}

// A server on 127.0.0.1 that takes a request and then answers slowly: the
// status line one byte at a time (a trickle below any useful speed), or a
// never-ending body at a steady pace. It gives up after `stop_after`.
class TrickleServer {
 public:
  enum class Mode { StatusLine, EndlessBody };
  TrickleServer(Mode mode, std::chrono::seconds stop_after) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, mode, stop_after] {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      const auto until = std::chrono::steady_clock::now() + stop_after;
      auto send = [&](std::string_view bytes) {
        return ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
      };
      if (mode == Mode::StatusLine) {
        const std::string line = "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(100000, 'x');
        for (std::size_t i = 0; i < line.size() && !stop_ && std::chrono::steady_clock::now() < until; ++i) {
          if (!send(line.substr(i, 1))) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(500));  // 2 bytes a second
        }
      } else if (send("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n")) {
        const std::string chunk(4096, 'x');
        while (!stop_ && std::chrono::steady_clock::now() < until && send(chunk)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));  // about 40 KB a second
        }
      }
      ::close(c);
    });
  }
  ~TrickleServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(S3Requests, ASlowServerEndsTheRequestWithTheFailedRequestMessage) {
  // Small limits stand in for the minute below the minimum speed and the
  // total cap. The servers give up long after those limits would end the
  // request, so a request that outlasts them ends some other way.
  S3Options options;
  options.limits = S3TransferLimits{1024, 2, 4};
  struct Case {
    TrickleServer::Mode mode;
    const char* what;
  };
  for (const Case c : {Case{TrickleServer::Mode::StatusLine, "below the minimum speed"},
                       Case{TrickleServer::Mode::EndlessBody, "over the total cap"}}) {
    TrickleServer server(c.mode, std::chrono::seconds(30));
    const S3Config config{server.endpoint(), "us-east-1", "bucket", "a", "s", "", ""};
    auto r = upload_base64_image(config, encode_base64("png bytes"), "slow.png", options);
    ASSERT_FALSE(r.ok()) << c.what << ": " << r.value();
    EXPECT_TRUE(r.error().message.starts_with("连接 S3 失败：Timeout was reached"))
        << c.what << ": " << r.error().message;
  }
}

}  // namespace
}  // namespace vt
