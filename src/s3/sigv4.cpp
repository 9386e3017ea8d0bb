/*
 * Builds the parts of an AWS Signature Version 4 Authorization header for S3 on top of libcrypto.
 * It has hashing and lower-case hex helpers, a streaming SHA-256 context, the percent-encoder, the
 * timestamp formatter and the signing-key derivation. sign_v4 ties them together: it formats the
 * time, builds the canonical headers and the canonical request, and hashes that into the string to
 * sign. It then derives the per-day key from the secret and HMACs the string into the signature.
 * The payload hash and canonical path are placed into the texts exactly as the caller passes them.
 */
#include "s3/sigv4.hpp"

#include <cstdio>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include "lib/text.hpp"

namespace vt {

Digest sha256(std::string_view bytes) {
  Digest d{};
  ::SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
  return d;
}

// Two lower-case digits per byte, high nibble first: byte 0xA5 gives 0xA5 >> 4 = 10, which is 'a',
// and 0xA5 & 15 = 5, which is '5', so the result is "a5".
std::string to_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

namespace {
// Views the 32 digest bytes as characters, so a digest can go to to_hex or serve as the key of the
// next HMAC without a copy.
std::string_view as_view(const Digest& d) { return {reinterpret_cast<const char*>(d.data()), d.size()}; }
}  // namespace

std::string to_hex(const Digest& digest) { return to_hex(as_view(digest)); }

// Throws when the context cannot be allocated or initialised, so a constructed object always holds
// a context ready for update().
Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 unavailable");
  }
}

// The copy operations are deleted, so each context is freed exactly once, here.
Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256Stream::update(std::string_view bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size());
}

// The digest covers every update() made before this call; the length written by libcrypto is not
// needed because a SHA-256 digest always fills the 32-byte Digest.
Digest Sha256Stream::finish() {
  Digest d{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), d.data(), &len);
  return d;
}

std::string sha256_hex(std::string_view bytes) { return to_hex(as_view(sha256(bytes))); }

Digest hmac_sha256(std::string_view key, std::string_view message) {
  Digest d{};
  unsigned int len = 0;
  ::HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), d.data(), &len);
  return d;
}

// "/" is kept so that a whole path keeps its separators. For example, "a b/c" becomes "a%20b/c"
// (space is 0x20), and a UTF-8 byte 0xE4 becomes "%E4".
std::string uri_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

AmzTime amz_time(std::time_t seconds) {
  // A negative time is clamped to 0, giving "19700101T000000Z" and a date stamp of "19700101".
  if (seconds < 0) seconds = 0;
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  AmzTime t;
  t.request_date = buf;
  // The date stamp is the first eight characters, YYYYMMDD, of the UTC timestamp that gmtime_r
  // produced.
  t.date_stamp = t.request_date.substr(0, 8);
  return t;
}

Digest signing_key(std::string_view secret, std::string_view date_stamp, std::string_view region,
                   std::string_view service) {
  std::string k0 = "AWS4";
  k0 += secret;
  const Digest k1 = hmac_sha256(k0, date_stamp);
  // k0 holds the secret in plain form; it is wiped as soon as its one use is done, and the later
  // keys are only HMAC outputs.
  OPENSSL_cleanse(k0.data(), k0.size());
  const Digest k2 = hmac_sha256(as_view(k1), region);
  const Digest k3 = hmac_sha256(as_view(k2), service);
  return hmac_sha256(as_view(k3), "aws4_request");
}

SignedRequest sign_v4(const S3Config& config, std::string_view method, std::string_view host,
                      std::string_view canonical_path, std::optional<std::string_view> content_type,
                      std::string_view payload_hash, std::time_t now) {
  const AmzTime t = amz_time(now);

  // Headers in byte order of their names.
  std::string canonical_headers;
  std::string signed_headers;
  // Each value is trimmed before it joins the canonical header block, and the names are joined
  // with ";". The calls below must keep byte order of names: content-type, host,
  // x-amz-content-sha256, x-amz-date.
  auto add = [&](std::string_view name, std::string_view value) {
    canonical_headers += name;
    canonical_headers += ':';
    canonical_headers += trim_white_space(value);
    canonical_headers += '\n';
    if (!signed_headers.empty()) signed_headers += ';';
    signed_headers += name;
  };
  if (content_type) add("content-type", *content_type);
  add("host", host);
  add("x-amz-content-sha256", payload_hash);
  add("x-amz-date", t.request_date);

  SignedRequest r;
  r.amz_date = t.request_date;
  // The lines are: method, path, an empty query string, the header block (its own trailing newline
  // plus the next "\n" leaves a blank line), the signed header names, and the payload hash.
  r.canonical_request = std::string(method) + "\n" + std::string(canonical_path) + "\n" + "\n" + canonical_headers +
                        "\n" + signed_headers + "\n" + std::string(payload_hash);
  // The same scope appears in the string to sign and in the Credential, so the region and date
  // must match in both.
  const std::string scope = t.date_stamp + "/" + config.region + "/s3/aws4_request";
  r.string_to_sign = "AWS4-HMAC-SHA256\n" + t.request_date + "\n" + scope + "\n" + sha256_hex(r.canonical_request);
  const Digest key = signing_key(config.secretKey, t.date_stamp, config.region, "s3");
  const std::string signature = to_hex(as_view(hmac_sha256(as_view(key), r.string_to_sign)));
  // Only the access key and derived values appear here; the secret is used solely through
  // signing_key.
  r.authorization = "AWS4-HMAC-SHA256 Credential=" + config.accessKey + "/" + scope +
                    ", SignedHeaders=" + signed_headers + ", Signature=" + signature;
  return r;
}

}  // namespace vt
