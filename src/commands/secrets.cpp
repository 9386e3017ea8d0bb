// Commands that keep the S3 secret key out of the interface's preferences:
// store it in the credential store, ask whether one is stored, clear it. The
// replies never carry the secret.
#include "commands/secrets.hpp"

#include "commands/command_table.hpp"

namespace vt {

// Only the trimmed endpoint, bucket and access key form the id. So " bucket" and "bucket" share
// one stored secret, and the secret key itself never takes part.
SecretKeyId secret_id_of(const S3Config& config) {
  const S3Config t = config.trimmed();
  return SecretKeyId{t.endpoint, t.bucket, t.accessKey};
}

S3Config with_stored_secret(S3Config config) {
  // A key made only of white space counts as empty and is replaced. A non-blank key is returned as
  // given, untrimmed.
  if (!config.trimmed().secretKey.empty()) return config;
  // When nothing is stored, the config keeps its blank key.
  if (auto secret = lookup_s3_secret(secret_id_of(config))) config.secretKey = std::move(*secret);
  return config;
}

namespace {

// The reply is {"stored": true/false, "where": name or null}. It never holds the secret, only
// whether and where one is kept.
Json place_reply(std::optional<SecretPlace> place) {
  Json r = Json::object();
  r["stored"] = place.has_value();
  r["where"] = place ? Json(secret_place_name(*place)) : Json(nullptr);
  return r;
}

}  // namespace

std::vector<CommandEntry> secret_commands() {
  return {
      async_command(
          "s3_secret_store",
          [](ArgReader& a) -> Work {
            S3Config config = decode_s3_config(a);
            return [config = std::move(config)]() mutable {
              // The trimmed key is copied first, then the config's own buffer is overwritten with
              // NULs of the same length. The id is built afterwards, but it uses only fields that
              // are left untouched.
              const std::string secret = config.trimmed().secretKey;
              config.secretKey.assign(config.secretKey.size(), '\0');
              const auto place = store_s3_secret(secret_id_of(config), secret);
              // A store that reports no place is answered as an empty key, and nothing is saved.
              if (!place) return Outcome::failure("Secret Key 为空，未保存。");
              return Outcome::success(place_reply(place));
            };
          },
          TaskFailureReply::prefixed("保存密钥失败：")),
      async_command(
          "s3_secret_status",
          [](ArgReader& a) -> Work {
            S3Config config = decode_s3_config(a);
            return [config = std::move(config)] {
              return Outcome::success(place_reply(s3_secret_place(secret_id_of(config))));
            };
          },
          TaskFailureReply::prefixed("读取密钥失败：")),
      async_command(
          "s3_secret_clear",
          [](ArgReader& a) -> Work {
            S3Config config = decode_s3_config(a);
            return [config = std::move(config)] {
              clear_s3_secret(secret_id_of(config));
              // Clearing always answers success with null, whether or not a secret was stored.
              return Outcome::success(nullptr);
            };
          },
          TaskFailureReply::prefixed("清除密钥失败：")),
  };
}

}  // namespace vt
