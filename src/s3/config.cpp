#include "s3/config.hpp"

#include <array>

#include "lib/text.hpp"

namespace vt {

namespace {

constexpr std::array<std::string_view, 7> kFieldNames = {"endpoint", "region",   "bucket",    "accessKey",
                                                         "secretKey", "prefix", "publicBase"};

constexpr std::array<std::string S3Config::*, 7> kFields = {
    &S3Config::endpoint,  &S3Config::region, &S3Config::bucket,    &S3Config::accessKey,
    &S3Config::secretKey, &S3Config::prefix, &S3Config::publicBase};

bool required(std::size_t i) { return i >= 1 && i <= 4; }

// The JSON kind of a value, for messages; the value itself is never quoted.
std::string_view kind_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "a sequence";
    case Json::value_t::object: return "a map";
    case Json::value_t::number_float: return "a floating point number";
    default: return "an integer";
  }
}

}  // namespace

S3Config S3Config::trimmed() const {
  S3Config t;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    t.*kFields[i] = std::string(trim_white_space(this->*kFields[i]));
  }
  return t;
}

S3Config decode_s3_config(ArgReader& args, std::string_view key) {
  Json& v = args.value(key);
  S3Config c;
  auto take = [&](std::size_t i, Json& element) {
    if (!element.is_string()) {
      args.refuse(key, "invalid type: " + std::string(kind_of(element)) + ", expected a string (field `" +
                           std::string(kFieldNames[i]) + "`)");
    }
    c.*kFields[i] = std::move(element.get_ref<std::string&>());
  };

  if (v.is_object()) {
    std::array<bool, 7> seen{};
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
        if (it.key() == kFieldNames[i]) {
          take(i, it.value());
          seen[i] = true;
        }
      }
    }
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
      if (required(i) && !seen[i]) args.refuse(key, "missing field `" + std::string(kFieldNames[i]) + "`");
    }
    return c;
  }
  if (v.is_array()) {
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n && i < kFieldNames.size(); ++i) take(i, v[i]);
    if (n < 5) {
      // The length reported is the position of the first missing required
      // element (the first element, the endpoint, may be left out).
      args.refuse(key, "invalid length " + std::to_string(n < 1 ? 1 : n) +
                           ", expected struct S3Config with 7 elements");
    }
    if (n > 7) args.refuse(key, "invalid length " + std::to_string(n) + ", expected fewer elements in array");
    return c;
  }
  args.refuse(key, "invalid type: " + std::string(kind_of(v)) + ", expected struct S3Config");
}

std::optional<std::string> check_s3_config(const S3Config& config) {
  const S3Config c = config.trimmed();
  if (c.bucket.empty()) return "请先在 S3 设置里填写存储桶（Bucket）。";
  if (c.region.empty()) return "请先在 S3 设置里填写区域（Region）。";
  if (c.accessKey.empty() || c.secretKey.empty()) return "请先在 S3 设置里填写 Access Key 与 Secret Key。";
  if (!c.endpoint.empty() && !c.endpoint.starts_with("http://") && !c.endpoint.starts_with("https://")) {
    return "服务端点需以 http:// 或 https:// 开头。";
  }
  return std::nullopt;
}

}  // namespace vt
