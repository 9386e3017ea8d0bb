// The S3 settings that every S3 command carries in its argument `config`. The
// host keeps none of them: the record lives for one call. The secret key is
// never logged, shown or put into a message.
#pragma once
#include <optional>
#include <string>

#include "lib/args.hpp"

namespace vt {

struct S3Config {
  std::string endpoint;  // empty: the AWS regional form; else http(s)://host[:port]
  std::string region;
  std::string bucket;
  std::string accessKey;
  std::string secretKey;
  std::string prefix;
  std::string publicBase;

  // Every field without Unicode white space at either end.
  S3Config trimmed() const;
};

// Decodes the argument `key` as an S3Config: a JSON object (unknown keys
// ignored; endpoint, prefix and publicBase optional) or an array of five to
// seven strings in field order. Refuses with the bridge's invalid-argument
// message, which names fields and JSON kinds but never a value.
S3Config decode_s3_config(ArgReader& args, std::string_view key = "config");

// The settings check every S3 operation runs first, on the trimmed values.
// Returns the message of the first failing test, or nothing.
std::optional<std::string> check_s3_config(const S3Config& config);

// The endpoint's scheme as written ("http://" or "https://" in any letter
// case), or empty when it has neither.
std::string_view endpoint_scheme(std::string_view endpoint);

}  // namespace vt
