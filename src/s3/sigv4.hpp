// AWS Signature Version 4 for the service "s3", with SHA-256 and HMAC-SHA256
// from libcrypto.
#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "s3/config.hpp"

namespace vt {

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::string_view bytes);

// SHA-256 of bytes that arrive in parts.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void update(std::string_view bytes);
  Digest finish();

 private:
  void* ctx_;
};
std::string sha256_hex(std::string_view bytes);
Digest hmac_sha256(std::string_view key, std::string_view message);
std::string to_hex(std::string_view bytes);
std::string to_hex(const Digest& digest);

// Percent-encoding of the UTF-8 bytes; keeps A-Z a-z 0-9 - . _ ~ and "/",
// writes every other byte as %XX with upper-case hex digits.
std::string uri_encode(std::string_view text);

// "20240131T235959Z" and "20240131" for a time in seconds since 1970
// (earlier times count as 1970-01-01T00:00:00Z).
struct AmzTime {
  std::string request_date;
  std::string date_stamp;
};
AmzTime amz_time(std::time_t seconds);

// kSigning = HMAC(HMAC(HMAC(HMAC("AWS4" + secret, date), region), service), "aws4_request").
Digest signing_key(std::string_view secret, std::string_view date_stamp, std::string_view region,
                   std::string_view service);

struct SignedRequest {
  std::string authorization;
  std::string amz_date;
  // The intermediate texts, for diagnosis in tests (they hold no secret).
  std::string canonical_request;
  std::string string_to_sign;
};

// Signs one request. `config` must be trimmed; the signed headers are
// content-type (when given), host, x-amz-content-sha256 and x-amz-date; the
// query string is empty.
SignedRequest sign_v4(const S3Config& config, std::string_view method, std::string_view host,
                      std::string_view canonical_path, std::optional<std::string_view> content_type,
                      std::string_view payload_hash, std::time_t now);

}  // namespace vt
