#include "s3/config.hpp"

#include <algorithm>
#include <array>

#include "lib/text.hpp"

namespace vt {

namespace {

constexpr std::array<std::string_view, 7> kFieldNames = {"endpoint",  "region", "bucket",    "accessKey",
                                                         "secretKey", "prefix", "publicBase"};

constexpr std::array<std::string S3Config::*, 7> kFields = {
    &S3Config::endpoint,  &S3Config::region, &S3Config::bucket,    &S3Config::accessKey,
    &S3Config::secretKey, &S3Config::prefix, &S3Config::publicBase};

bool required(std::size_t i) { return i >= 1 && i <= 4; }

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
      args.refuse(key, "invalid type: " + std::string(json_kind_name(element, JsonKindWords::RecordField)) +
                           ", expected a string (field `" + std::string(kFieldNames[i]) + "`)");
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
      args.refuse(key,
                  "invalid length " + std::to_string(n < 1 ? 1 : n) + ", expected struct S3Config with 7 elements");
    }
    if (n > 7) args.refuse(key, "invalid length " + std::to_string(n) + ", expected fewer elements in array");
    return c;
  }
  args.refuse(key, "invalid type: " + std::string(json_kind_name(v, JsonKindWords::RecordField)) +
                       ", expected struct S3Config");
}

std::string_view endpoint_scheme(std::string_view endpoint) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (endpoint.size() < scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      char c = endpoint[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) same = false;
    }
    if (same) return endpoint.substr(0, scheme.size());
  }
  return {};
}

namespace {

bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The bucket naming rules of S3 (general purpose buckets): at most 63
// characters, lower-case letters, digits, dots and hyphens, beginning and
// ending with a letter or digit, no two dots side by side, not written as an
// IP address, and none of the reserved beginnings and endings. The name goes
// into the request's host name or path as it stands, so nothing else may
// pass. (Names shorter than the rules' three characters do no harm there and
// are left to the service to judge.)
bool is_valid_bucket_name(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  if (!is_lower_or_digit(name.front()) || !is_lower_or_digit(name.back())) return false;
  for (char c : name) {
    if (!is_lower_or_digit(c) && c != '.' && c != '-') return false;
  }
  if (name.find("..") != std::string_view::npos) return false;
  if (name.starts_with("xn--") || name.starts_with("sthree-") || name.ends_with("-s3alias") ||
      name.ends_with("--ol-s3")) {
    return false;
  }
  // Four dot-separated groups of digits: an IP address.
  int groups = 1;
  bool only_digits_and_dots = true;
  for (char c : name) {
    if (c == '.')
      ++groups;
    else if (c < '0' || c > '9')
      only_digits_and_dots = false;
  }
  return !(only_digits_and_dots && groups == 4);
}

// The authority of an endpoint: after the scheme, up to the first "/", "?" or "#".
std::string_view endpoint_authority(std::string_view endpoint) {
  std::string_view rest = endpoint.substr(endpoint_scheme(endpoint).size());
  return rest.substr(0, rest.find_first_of("/?#"));
}

// A prefix is a folder-like part of the object key: no part of it may step
// out of the bucket ("." or ".."), and "?" and "#" would end the path of
// the request's address.
bool is_valid_prefix(std::string_view prefix) {
  if (prefix.find_first_of("?#") != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= prefix.size()) {
    std::size_t end = prefix.find('/', start);
    if (end == std::string_view::npos) end = prefix.size();
    std::string_view part = prefix.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> check_s3_config(const S3Config& config) {
  const S3Config c = config.trimmed();
  if (c.bucket.empty()) return "请先在 S3 设置里填写存储桶（Bucket）。";
  if (c.region.empty()) return "请先在 S3 设置里填写区域（Region）。";
  if (c.accessKey.empty() || c.secretKey.empty()) return "请先在 S3 设置里填写 Access Key 与 Secret Key。";
  // The scheme in any letter case ("HTTPS://" is https://).
  if (!c.endpoint.empty() && endpoint_scheme(c.endpoint).empty()) return "服务端点需以 http:// 或 https:// 开头。";
  // A user name or password in the address would be sent as the host and
  // end up in the image addresses written into documents.
  if (endpoint_authority(c.endpoint).find('@') != std::string_view::npos) {
    return "服务端点不能包含用户名或密码。";
  }
  if (!is_valid_bucket_name(c.bucket)) {
    return "存储桶名称不合法：只能包含小写字母、数字、点和连字符，并以字母或数字开头和结尾。";
  }
  // Without an endpoint the region is part of the host name the request goes to.
  if (c.endpoint.empty() &&
      !std::all_of(c.region.begin(), c.region.end(), [](char ch) { return is_lower_or_digit(ch) || ch == '-'; })) {
    return "区域（Region）不合法：只能包含小写字母、数字和连字符。";
  }
  if (!is_valid_prefix(c.prefix)) return "路径前缀不合法：不能包含“.”或“..”目录，也不能包含 ? 或 #。";
  return std::nullopt;
}

}  // namespace vt
