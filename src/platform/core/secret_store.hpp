// The S3 secret key, kept in the system's credential store (the Secret
// Service on Linux, the Credential Manager on Windows) under the endpoint,
// bucket and access key it belongs to.
// When no credential store answers, the secret is held in this process's
// memory for this run only. A secret is never logged or put into a message.
#pragma once
#include <optional>
#include <string>

namespace vt {

struct SecretKeyId {
  std::string endpoint;
  std::string bucket;
  std::string accessKey;
};

enum class SecretPlace { Keyring, Memory };

const char* secret_place_name(SecretPlace place);

// Stores the secret, replacing one stored under the same id. Answers where it
// went. An empty secret is refused (nothing is stored).
std::optional<SecretPlace> store_s3_secret(const SecretKeyId& id, const std::string& secret);

// The stored secret, or nothing.
std::optional<std::string> lookup_s3_secret(const SecretKeyId& id);

// Where the secret of this id is kept, or nothing when none is.
std::optional<SecretPlace> s3_secret_place(const SecretKeyId& id);

// Removes the secret of this id from the credential store and from memory.
void clear_s3_secret(const SecretKeyId& id);

}  // namespace vt
