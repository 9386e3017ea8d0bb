/*
 * Uploads files and base64 images to S3-compatible storage and checks bucket access, using libcurl
 * with Signature V4 headers. Each public entry point validates the configuration, derives the
 * object key and the request target (a virtual-host or path-style URL plus the path that is
 * signed), signs, and passes an HttpRequest to send, which builds a new curl handle for each call.
 * Most uploads hash the whole body before sending. upload_image_file instead starts the request on
 * a second thread while the file is read and hashed, and a pre-request callback waits for that
 * data before signing. send reports failures through HttpFailure, whose client flag picks the
 * error message prefix.
 */
#include "s3/client.hpp"

#include <curl/curl.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/base64.hpp"
#include "lib/paths.hpp"
#include "lib/text.hpp"
#include "platform/core/regular_file.hpp"
#include "s3/sigv4.hpp"

namespace vt {

namespace {

// Host name suffix of the AWS form; the China regions live under their own domain.
std::string aws_domain_for(std::string_view region) {
  // For example, "cn-north-1" gives amazonaws.com.cn and "us-east-1" gives amazonaws.com.
  return region.starts_with("cn-") ? "amazonaws.com.cn" : "amazonaws.com";
}

std::string_view trim_leading_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return s;
}

std::string_view trim_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

std::time_t now_from(const S3Options& options) {
  // A clock in the options replaces the system time, so the signing time can be fixed.
  if (options.clock) return options.clock();
  return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

// ---- HTTP ----------------------------------------------------------------

constexpr long kStallSeconds = 60;
// At most 1 MiB (1048576 bytes) of a response body is kept.
constexpr std::size_t kResponseBodyCap = 1u << 20;

// One request for send. Without `complete`, headers and body must be final when send is called.
struct HttpRequest {
  S3TransferLimits limits;
  std::string method;  // "PUT" or "HEAD"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string_view body;
  // When set, the headers and the body are completed only once the
  // connection is made: this is called then, before anything is sent, and
  // may wait (for the body's hash). It must give a body of `body_size`
  // bytes (the size announced) or return false; then nothing is sent.
  std::function<bool(HttpRequest&)> complete;
  // Read only when `complete` is set. Otherwise the announced size is body.size().
  std::size_t body_size = 0;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Failure before the request could be made, or while it was under way.
struct HttpFailure {
  // Picks the message prefix in send_or_fail and upload_image_file.
  bool client = false;  // the client could not be set up
  std::string text;
};

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

// Shared by read_body and seek_body. `sent` is the offset of the next byte to hand to libcurl.
struct UploadState {
  std::string_view body;
  std::size_t sent = 0;
};

// Copies as much as fits from `sent` onward. Returning 0 tells libcurl the body is done. Example:
// a 10-byte body with sent = 8 and a 16384-byte buffer copies 2 bytes, then the next call returns
// 0.
std::size_t read_body(char* buffer, std::size_t size, std::size_t nitems, void* userdata) {
  auto* st = static_cast<UploadState*>(userdata);
  const std::size_t n = std::min(size * nitems, st->body.size() - st->sent);
  std::memcpy(buffer, st->body.data() + st->sent, n);
  st->sent += n;
  return n;
}

// libcurl may rewind to resend the body. Only absolute seeks within the body are accepted, and an
// offset equal to its size leaves nothing to send.
int seek_body(void* userdata, curl_off_t offset, int origin) {
  auto* st = static_cast<UploadState*>(userdata);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > st->body.size()) {
    return CURL_SEEKFUNC_FAIL;
  }
  st->sent = static_cast<std::size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// Always reports all n bytes as taken, even when it drops them, because returning less makes
// libcurl end the transfer with an error. Example: with 1048000 bytes held, a 4096-byte block adds
// only 576.
std::size_t write_body(char* data, std::size_t size, std::size_t nmemb, void* userdata) {
  auto* out = static_cast<std::string*>(userdata);
  const std::size_t n = size * nmemb;
  // An error answer is short; keep the start of an unexpectedly long one.
  if (out->size() < kResponseBodyCap) out->append(data, std::min(n, kResponseBodyCap - out->size()));
  return n;
}

// Covers CR, LF and tab (all below 0x20) and DEL.
bool has_control_bytes(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The header lines of a request. Header values come from the user's
// settings; a line break in one would split the request.
bool header_list(const HttpRequest& req, std::unique_ptr<curl_slist, SlistDeleter>& headers, HttpFailure& failure) {
  // Every value is checked before any line is built, so a refused request has no partial list.
  for (const auto& [name, value] : req.headers) {
    if (has_control_bytes(value)) {
      failure = {false, "请求头 " + name + " 含有控制字符"};
      return false;
    }
  }
  for (const auto& [name, value] : req.headers) {
    const std::string line = name + ": " + value;
    // curl_slist_append returns the list head, which is a new node when the list was empty, or
    // NULL on failure with the old list left intact.
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) {
      failure = {true, "out of memory"};
      return false;
    }
    // The old head is released without freeing, because the returned head owns the same nodes.
    // Resetting alone would free them.
    headers.release();
    headers.reset(next);
  }
  return true;
}

// A request whose headers and body are completed once it is connected.
struct Completion {
  // Points into send's locals. It is valid only during curl_easy_perform.
  HttpRequest* req;
  CURL* curl;
  UploadState* upload;
  // Must match what was given to CURLOPT_INFILESIZE_LARGE before the transfer began.
  std::size_t announced;  // the body size the request was started with
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  HttpFailure* failure;
  bool stopped;  // nothing was sent; `failure` is set (empty text: given up)
};

// Runs as libcurl's pre-request callback after the connection is made and before anything is sent.
// It can run more than once, so it completes only the first time.
int complete_request(void* data, char*, char*, int, int) {
  auto* x = static_cast<Completion*>(data);
  if (x->headers) return CURL_PREREQFUNC_OK;  // already completed
  auto stop = [x] {
    x->stopped = true;
    return CURL_PREREQFUNC_ABORT;
  };
  // Empty failure text means the request gave up. The caller decides what to report from its own
  // state.
  if (!x->req->complete(*x->req)) {
    *x->failure = {false, {}};
    return stop();
  }
  // The size was announced to libcurl at setup, so a body of another length cannot be sent under
  // it.
  if (x->req->body.size() != x->announced) {
    *x->failure = {false, {}};
    return stop();
  }
  if (!header_list(*x->req, x->headers, *x->failure)) return stop();
  if (curl_easy_setopt(x->curl, CURLOPT_HTTPHEADER, x->headers.get()) != CURLE_OK) {
    *x->failure = {true, "cannot set the request headers"};
    return stop();
  }
  // Until now the upload state held the empty body the request started with. It now reads the
  // completed bytes from offset 0.
  x->upload->body = x->req->body;
  x->upload->sent = 0;
  return CURL_PREREQFUNC_OK;
}

// A new client for each request: certificates checked, no redirects followed,
// the path sent exactly as signed. A transfer that runs below the minimum
// speed for a while is ended, and so is one that outlasts the total limit
// (generous, so a large upload on a slow line still goes through).
std::optional<HttpResponse> send(const HttpRequest& req, HttpFailure& failure) {
  static std::once_flag global_init;
  static CURLcode global_rc = CURLE_OK;
  // Global libcurl setup runs once per process. Its result is kept, so every later call fails the
  // same way if it failed.
  std::call_once(global_init, [] { global_rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_rc != CURLE_OK) {
    failure = {true, curl_easy_strerror(global_rc)};
    return std::nullopt;
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    failure = {true, "curl_easy_init failed"};
    return std::nullopt;
  }
  CURL* c = curl.get();

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  // With `complete`, the header list is built inside complete_request once the signed headers
  // exist.
  if (!req.complete && !header_list(req, headers, failure)) return std::nullopt;

  char errbuf[CURL_ERROR_SIZE] = {0};
  UploadState upload{req.body, 0};
  HttpResponse resp;
  // `complete` fills this mutable copy, because `req` is const. Completion points here, not at
  // `req`.
  HttpRequest late = req;  // what `complete` fills in
  // In the streamed upload this is the file size from stat, while req.body is still empty.
  const std::size_t body_size = req.complete ? req.body_size : req.body.size();
  Completion completion{&late, c, &upload, body_size, {}, &failure, false};

  CURLcode rc = CURLE_OK;
  // After the first failing option, later ones are skipped, and rc keeps the first error.
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(c, opt, value);
  };
  set(CURLOPT_ERRORBUFFER, errbuf);
  set(CURLOPT_URL, req.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_CONNECTTIMEOUT, std::min(kStallSeconds, req.limits.total_seconds));
  set(CURLOPT_LOW_SPEED_LIMIT, req.limits.min_bytes_per_second);
  set(CURLOPT_LOW_SPEED_TIME, req.limits.slow_seconds);
  set(CURLOPT_TIMEOUT, req.limits.total_seconds);
  // Headers are set now or from the callback, never both.
  if (req.complete) {
    set(CURLOPT_PREREQFUNCTION, &complete_request);
    set(CURLOPT_PREREQDATA, &completion);
  } else {
    set(CURLOPT_HTTPHEADER, headers.get());
  }
  set(CURLOPT_WRITEFUNCTION, &write_body);
  set(CURLOPT_WRITEDATA, &resp.body);
  // HEAD sends no body. Any other method uploads through read_body with the announced size.
  if (req.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else {
    set(CURLOPT_UPLOAD, 1L);
    set(CURLOPT_READFUNCTION, &read_body);
    set(CURLOPT_READDATA, &upload);
    set(CURLOPT_SEEKFUNCTION, &seek_body);
    set(CURLOPT_SEEKDATA, &upload);
    set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body_size));
  }
  if (rc != CURLE_OK) {
    failure = {true, curl_easy_strerror(rc)};
    return std::nullopt;
  }

  rc = curl_easy_perform(c);
  // Checked before rc: an abort from the callback also makes perform fail, and the reason already
  // in `failure` must not be replaced.
  if (completion.stopped) return std::nullopt;  // `failure` says why
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    // The error buffer's detail is appended only when it adds something beyond libcurl's generic
    // text.
    if (errbuf[0] != '\0' && text != errbuf) text += "：" + std::string(errbuf);
    failure = {false, text};
    return std::nullopt;
  }
  // Any HTTP status counts as a response here. Callers judge the code.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
  return resp;
}

// Turns send's failure into one message, with the prefix chosen by the client flag.
Result<HttpResponse> send_or_fail(const HttpRequest& req) {
  HttpFailure failure;
  if (auto r = send(req, failure)) return std::move(*r);
  if (failure.client) return fail("初始化网络客户端失败：" + failure.text);
  return fail("连接 S3 失败：" + failure.text);
}

}  // namespace

// Leading slashes of the prefix are dropped and one slash separates it from the name. Examples:
// prefix "/img/" or "img" with "a.png" gives "img/a.png", and an empty prefix gives "a.png".
std::string s3_object_key(std::string_view prefix, std::string_view file_name) {
  const std::string_view p = trim_leading_slashes(prefix);
  if (p.empty()) return std::string(file_name);
  if (p.back() == '/') return std::string(p) + std::string(file_name);
  return std::string(p) + "/" + std::string(file_name);
}

S3RequestTarget s3_request_target(const S3Config& config, std::string_view key) {
  // The key's leading slashes are replaced by exactly one before encoding.
  const std::string encoded = uri_encode("/" + std::string(trim_leading_slashes(key)));
  // The scheme is written in lower case, however it was typed.
  std::string endpoint_text(trim_trailing_slashes(config.endpoint));
  // Only the first endpoint_scheme(endpoint_text).size() characters are lower-cased. The host and
  // path keep their case.
  for (std::size_t i = 0; i < endpoint_scheme(endpoint_text).size(); ++i) {
    char& ch = endpoint_text[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  const std::string_view endpoint = endpoint_text;
  S3RequestTarget t;
  // With no endpoint the target is virtual-host style. For bucket "b" in "us-east-1", the host is
  // "b.s3.us-east-1.amazonaws.com" and the encoded key follows it in the URL.
  if (endpoint.empty()) {
    t.host = config.bucket + ".s3." + config.region + "." + aws_domain_for(config.region);
    t.url = "https://" + t.host + encoded;
    t.canonical_path = encoded;
    return t;
  }
  // Path style: the authority (port included) is the host; the URL is the
  // endpoint followed by /bucket/key.
  std::string_view after_scheme = endpoint;
  if (auto p = after_scheme.find("://"); p != std::string_view::npos) after_scheme.remove_prefix(p + 3);
  std::string_view authority = after_scheme;
  if (auto p = authority.find("://"); p != std::string_view::npos) authority = authority.substr(0, p);
  // The authority ends at the first '/'. In the example it is "minio.local:9000", which becomes
  // the Host header.
  if (auto p = authority.find('/'); p != std::string_view::npos) authority = authority.substr(0, p);
  t.host = std::string(authority);
  // An endpoint with a path of its own (a service under a sub-path) has that
  // path in the request; it is signed too, so what is signed is what is sent.
  std::string_view own_path;
  // In the example own_path is "/s3".
  if (after_scheme.size() > authority.size() && after_scheme[authority.size()] == '/') {
    own_path = after_scheme.substr(authority.size());
  }
  // In the example, bucket "b" and key "k" give the canonical path "/s3/b/k".
  t.canonical_path = std::string(own_path) + "/" + config.bucket + encoded;
  t.url = std::string(endpoint.substr(0, endpoint.size() - own_path.size())) + t.canonical_path;
  return t;
}

// Examples: "photo.JPG" gives image/jpeg, because the match ignores ASCII case. A name with no
// dot, such as "png", is compared whole and gives image/png. "a.tar" gives
// application/octet-stream.
std::string content_type_for(std::string_view file_name) {
  // The text after the last dot, or the whole name when it has none.
  const auto dot = file_name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? file_name : file_name.substr(dot + 1);
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"},     {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},     {"webp", "image/webp"}, {"avif", "image/avif"},
      {"svg", "image/svg+xml"}, {"bmp", "image/bmp"},   {"ico", "image/x-icon"},
  };
  for (const auto& [extension, type] : kTypes) {
    if (equals_ignoring_ascii_case(ext, extension)) return std::string(type);
  }
  return "application/octet-stream";
}

// Takes the first exact "<tag>" and the first closing tag after it, then trims white space. A tag
// with attributes does not match.
std::optional<std::string> xml_tag_text(std::string_view text, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const auto a = text.find(open);
  if (a == std::string_view::npos) return std::nullopt;
  const auto start = a + open.size();
  const auto b = text.find(close, start);
  if (b == std::string_view::npos) return std::nullopt;
  return std::string(trim_white_space(text.substr(start, b - start)));
}

// Examples: 404 gives "404 Not Found" and 299 gives "299 <unknown status code>".
std::string http_status_line(long status) {
  static constexpr std::pair<long, std::string_view> kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return std::to_string(status) + " " + std::string(phrase);
  }
  return std::to_string(status) + " <unknown status code>";
}

namespace {

// What an upload's reply means: the object's address, or the failure.
Result<std::string> put_outcome(const S3Config& config, const std::string& key, const S3RequestTarget& target,
                                const HttpResponse& resp) {
  const long status = resp.status;
  // Any status outside 200–299 is a failure. S3's XML Code and Message are quoted only when both
  // are found.
  if (status < 200 || status > 299) {
    const std::string body = decode_utf8_lossy(resp.body);
    const auto code = xml_tag_text(body, "Code");
    const auto message = xml_tag_text(body, "Message");
    if (code && message) return fail("S3 返回 " + http_status_line(status) + "（" + *code + "）：" + *message);
    return fail("S3 返回 " + http_status_line(status));
  }
  const std::string base(trim_trailing_slashes(config.publicBase));
  if (base.empty()) return target.url;
  return base + uri_encode("/" + config.bucket + "/" + key);
}

// The signed headers of an upload whose payload has this hash.
void sign_put(HttpRequest& req, const S3Config& config, const S3RequestTarget& target, const std::string& content_type,
              const std::string& payload_hash, const S3Options& options) {
  // The signature covers the host, canonical path, content type and payload hash at the current
  // signing time.
  const SignedRequest signed_req =
      sign_v4(config, "PUT", target.host, target.canonical_path, content_type, payload_hash, now_from(options));
  // These headers replace any set earlier, including those from the pre-request callback's copy.
  req.headers = {{"Host", target.host},
                 {"Authorization", signed_req.authorization},
                 {"x-amz-date", signed_req.amz_date},
                 {"x-amz-content-sha256", payload_hash},
                 {"Content-Type", content_type}};
}

}  // namespace

// The whole body is in memory and hashed before anything is sent.
Result<std::string> put_object(const S3Config& raw, std::string_view bytes, std::string_view file_name,
                               const S3Options& options) {
  const S3Config config = raw.trimmed();
  const std::string key = s3_object_key(config.prefix, file_name);
  const S3RequestTarget target = s3_request_target(config, key);
  const std::string payload_hash = sha256_hex(bytes);
  const std::string content_type = content_type_for(file_name);
  HttpRequest req;
  req.limits = options.limits;
  req.method = "PUT";
  req.url = target.url;
  sign_put(req, config, target, content_type, payload_hash, options);
  req.body = bytes;
  auto resp = send_or_fail(req);
  if (!resp) return resp.error();
  return put_outcome(config, key, target, resp.value());
}

namespace {

// Returns an empty string for ReadFailure::None. The callers use it only after a read that failed.
Result<std::string> read_failure(const BoundedRead& read, std::string_view file_path) {
  switch (read.failure) {
    case ReadFailure::None:
      break;
    case ReadFailure::TooLarge:
      return fail("图片超过 64MB，未上传。");
    case ReadFailure::Read:
      return fail("读取待上传图片失败：" + read.cause);
    default:
      return fail("读取待上传图片失败（" + std::string(file_path) + "）：" + read.cause);
  }
  return std::string();
}

}  // namespace

Result<std::string> upload_image_file(const S3Config& raw, std::string_view file_path, std::string_view file_name,
                                      const S3Options& options) {
  if (auto problem = check_s3_config(raw)) return fail(*problem);
  const std::filesystem::path path = path_from_utf8(file_path);
  // The streamed path is taken only for a regular file that stat finds to be within the limit.
  struct stat st {};
  const bool sized = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                     static_cast<std::uint64_t>(st.st_size) <= S3_UPLOAD_LIMIT;
  // Missing, irregular or oversized files go through a plain read, whose failure says what is
  // wrong. A file that reads fine anyway is sent whole.
  if (!sized) {
    // The read says what is wrong (or finds the file changed since).
    BoundedRead read = read_regular_file(path, S3_UPLOAD_LIMIT);
    if (!read.ok()) return read_failure(read, file_path).error();
    return put_object(raw, read.bytes, file_name, options);
  }

  // The connection is made while the file is read and hashed (in one pass,
  // block by block); the request is signed and sent once both are done.
  const S3Config config = raw.trimmed();
  const std::string key = s3_object_key(config.prefix, file_name);
  const S3RequestTarget target = s3_request_target(config, key);
  const std::string content_type = content_type_for(file_name);

  // Shared between this thread, which reads and hashes, and the request thread. Every field is
  // guarded by m, and `ready` is set once.
  struct Payload {
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    bool ok = false;
    std::string_view bytes;
    std::string hash;
  } payload;
  HttpRequest req;
  req.limits = options.limits;
  req.method = "PUT";
  req.url = target.url;
  // The size stat saw is announced before the file is read.
  req.body_size = static_cast<std::size_t>(st.st_size);
  // Runs on the request thread inside complete_request. It blocks until publish, then signs with
  // the finished hash.
  req.complete = [&](HttpRequest& r) {
    std::unique_lock<std::mutex> g(payload.m);
    payload.cv.wait(g, [&] { return payload.ready; });
    if (!payload.ok) return false;
    sign_put(r, config, target, content_type, payload.hash, options);
    r.body = payload.bytes;
    return true;
  };
  // Only the first call has effect. After a real publish, the Join destructor's publish(false)
  // does nothing.
  auto publish = [&](bool ok, std::string_view bytes, std::string hash) {
    std::lock_guard<std::mutex> g(payload.m);
    if (payload.ready) return;
    payload.ready = true;
    payload.ok = ok;
    payload.bytes = bytes;
    payload.hash = std::move(hash);
    payload.cv.notify_all();
  };

  std::optional<HttpResponse> resp;
  HttpFailure failure;
  BoundedRead read;
  {
    // The request connects while the file is read below.
    std::thread request([&] { resp = send(req, failure); });
    // However the read ends, the request is told, and waited for.
    struct Join {
      std::thread& t;
      std::function<void()> tell;
      ~Join() {
        tell();
        t.join();
      }
    } join{request, [&] { publish(false, {}, {}); }};
    Sha256Stream hash;
    read = read_regular_file(path, S3_UPLOAD_LIMIT,
                             ReadOptions{.on_block = [&](std::string_view block) { hash.update(block); }});
    const Digest digest = hash.finish();
    // A different size stops the request before anything is sent, leaving empty failure text.
    const bool same_size = read.ok() && read.bytes.size() == req.body_size;
    publish(same_size, read.bytes, same_size ? to_hex(digest) : std::string());
  }
  if (!read.ok()) return read_failure(read, file_path).error();
  // A response counts only when the request went out with the bytes read.
  if (resp) return put_outcome(config, key, target, *resp);
  // The file changed size since it was looked at: send what was read, as a
  // request of its own.
  if (read.bytes.size() != req.body_size) return put_object(raw, read.bytes, file_name, options);
  if (failure.client) return fail("初始化网络客户端失败：" + failure.text);
  return fail("连接 S3 失败：" + failure.text);
}

Result<std::string> upload_base64_image(const S3Config& config, std::string_view base64, std::string_view file_name,
                                        const S3Options& options) {
  if (auto problem = check_s3_config(config)) return fail(*problem);
  // White space around the text is trimmed before strict decoding.
  auto bytes = decode_base64_strict(trim_white_space(base64));
  if (!bytes) return fail("图片 base64 解码失败：" + bytes.error().message);
  // The limit applies to the decoded bytes, not to the base64 text.
  if (bytes.value().size() > S3_UPLOAD_LIMIT) return fail("图片超过 64MB，未上传。");
  return put_object(config, bytes.value(), file_name, options);
}

// A HEAD on the bucket root with an empty key and the hash of an empty payload tests the keys
// without writing anything.
Result<std::string> test_bucket(const S3Config& raw, const S3Options& options) {
  if (auto problem = check_s3_config(raw)) return fail(*problem);
  const S3Config config = raw.trimmed();
  const S3RequestTarget target = s3_request_target(config, "");
  const std::string payload_hash = sha256_hex("");
  const SignedRequest signed_req =
      sign_v4(config, "HEAD", target.host, target.canonical_path, std::nullopt, payload_hash, now_from(options));
  HttpRequest req;
  req.limits = options.limits;
  req.method = "HEAD";
  req.url = target.url;
  req.headers = {{"Host", target.host},
                 {"Authorization", signed_req.authorization},
                 {"x-amz-date", signed_req.amz_date},
                 {"x-amz-content-sha256", payload_hash}};
  auto resp = send_or_fail(req);
  if (!resp) return resp.error();
  const long status = resp.value().status;
  // 2xx means the bucket is reachable. 403 and 404 get specific hints, and any other status is
  // reported with its phrase.
  if (status >= 200 && status <= 299) return std::string("连接成功：存储桶可访问，密钥有效。");
  if (status == 403) return fail("服务器返回 403：密钥不正确，或该密钥无此存储桶的访问权限。");
  if (status == 404) return fail("服务器返回 404：存储桶不存在（检查桶名与区域）。");
  return fail("服务器返回 " + http_status_line(status) + "。");
}

}  // namespace vt
