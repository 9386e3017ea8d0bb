// The S3 client: one signed request per operation (PUT of one object or HEAD
// of the bucket), sent by an HTTP client made for that request alone.
#pragma once
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/command_error.hpp"
#include "s3/config.hpp"

namespace vt {

// 64 MiB of object data; exactly this size is accepted.
inline constexpr std::size_t S3_UPLOAD_LIMIT = 64u * 1024 * 1024;

struct S3RequestTarget {
  std::string url;
  std::string host;            // the signed host value, sent as the Host header
  std::string canonical_path;  // also the path of the URL, sent as it stands
};

// For a trimmed config and an object key (empty for the bucket itself).
S3RequestTarget s3_request_target(const S3Config& config, std::string_view key);
// The object key: the prefix without leading "/", then "/" when needed, then the name.
std::string s3_object_key(std::string_view prefix, std::string_view file_name);
std::string content_type_for(std::string_view file_name);
std::optional<std::string> xml_tag_text(std::string_view text, std::string_view tag);
// "403 Forbidden"; a code without a standard phrase gets "<unknown status code>".
std::string http_status_line(long status);

// When a request gives up. A request ends when its transfer stays below
// `min_bytes_per_second` for `slow_seconds` (a server that trickles), and in
// any case after `total_seconds`.
struct S3TransferLimits {
  long min_bytes_per_second = 1024;
  long slow_seconds = 60;
  long total_seconds = 30 * 60;
};

struct S3Options {
  // The signing clock, in seconds since 1970; the system clock when empty.
  std::function<std::time_t()> clock;
  S3TransferLimits limits;
};

Result<std::string> put_object(const S3Config& config, std::string_view bytes, std::string_view file_name,
                               const S3Options& options = {});
Result<std::string> upload_image_file(const S3Config& config, std::string_view file_path, std::string_view file_name,
                                      const S3Options& options = {});
Result<std::string> upload_base64_image(const S3Config& config, std::string_view base64, std::string_view file_name,
                                        const S3Options& options = {});
Result<std::string> test_bucket(const S3Config& config, const S3Options& options = {});

}  // namespace vt
