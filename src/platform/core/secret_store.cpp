#include "platform/core/secret_store.hpp"

#include <map>
#include <mutex>
#include <tuple>

#ifndef _WIN32
#include <libsecret/secret.h>
#endif

namespace vt {
namespace {

using Key = std::tuple<std::string, std::string, std::string>;

Key key_of(const SecretKeyId& id) { return {id.endpoint, id.bucket, id.accessKey}; }

// Secrets of this run when no credential store answered.
struct MemorySecrets {
  std::mutex mutex;
  std::map<Key, std::string> secrets;
};

MemorySecrets& memory() {
  static MemorySecrets m;
  return m;
}

void wipe(std::string& s) {
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

#ifndef _WIN32
const SecretSchema* schema() {
  static const SecretSchema s = {"org.vantorel.S3SecretKey",
                                 SECRET_SCHEMA_NONE,
                                 {
                                     {"endpoint", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"bucket", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"accessKey", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 },
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

bool keyring_store(const SecretKeyId& id, const std::string& secret) {
  GError* error = nullptr;
  const std::string label = "Vantorel S3 " + id.bucket + " (" + id.accessKey + ")";
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                 nullptr, &error, "endpoint", id.endpoint.c_str(), "bucket",
                                                 id.bucket.c_str(), "accessKey", id.accessKey.c_str(), nullptr);
  if (error) g_error_free(error);
  return ok;
}

std::optional<std::string> keyring_lookup(const SecretKeyId& id) {
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "endpoint", id.endpoint.c_str(), "bucket",
                                             id.bucket.c_str(), "accessKey", id.accessKey.c_str(), nullptr);
  if (error) g_error_free(error);
  if (!found) return std::nullopt;
  std::string secret(found);
  secret_password_free(found);
  return secret;
}

void keyring_clear(const SecretKeyId& id) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "endpoint", id.endpoint.c_str(), "bucket", id.bucket.c_str(),
                             "accessKey", id.accessKey.c_str(), nullptr);
  if (error) g_error_free(error);
}
#else
// The Windows build keeps the secret for this run only.
bool keyring_store(const SecretKeyId&, const std::string&) { return false; }
std::optional<std::string> keyring_lookup(const SecretKeyId&) { return std::nullopt; }
void keyring_clear(const SecretKeyId&) {}
#endif

std::optional<std::string> memory_lookup(const SecretKeyId& id) {
  std::lock_guard lock(memory().mutex);
  auto it = memory().secrets.find(key_of(id));
  if (it == memory().secrets.end()) return std::nullopt;
  return it->second;
}

void memory_clear(const SecretKeyId& id) {
  std::lock_guard lock(memory().mutex);
  auto it = memory().secrets.find(key_of(id));
  if (it == memory().secrets.end()) return;
  wipe(it->second);
  memory().secrets.erase(it);
}

}  // namespace

const char* secret_place_name(SecretPlace place) { return place == SecretPlace::Keyring ? "keyring" : "memory"; }

std::optional<SecretPlace> store_s3_secret(const SecretKeyId& id, const std::string& secret) {
  if (secret.empty()) return std::nullopt;
  memory_clear(id);
  // A keyring that takes the secret but cannot give it back (a locked
  // collection) does not count: the secret is then held in memory.
  if (keyring_store(id, secret)) {
    std::optional<std::string> back = keyring_lookup(id);
    const bool readable = back && *back == secret;
    if (back) wipe(*back);
    if (readable) return SecretPlace::Keyring;
  }
  std::lock_guard lock(memory().mutex);
  memory().secrets[key_of(id)] = secret;
  return SecretPlace::Memory;
}

std::optional<std::string> lookup_s3_secret(const SecretKeyId& id) {
  if (auto s = memory_lookup(id)) return s;
  return keyring_lookup(id);
}

std::optional<SecretPlace> s3_secret_place(const SecretKeyId& id) {
  if (memory_lookup(id)) return SecretPlace::Memory;
  if (auto s = keyring_lookup(id)) {
    wipe(*s);
    return SecretPlace::Keyring;
  }
  return std::nullopt;
}

void clear_s3_secret(const SecretKeyId& id) {
  memory_clear(id);
  keyring_clear(id);
}

}  // namespace vt
