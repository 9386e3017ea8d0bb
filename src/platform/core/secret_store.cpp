#include "platform/core/secret_store.hpp"

#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#ifdef _WIN32
#include "platform/core/win_text.hpp"
// windows.h (through the header) first: the credential header builds on it.
#include <wincred.h>
#else
#include <libsecret/secret.h>

#include "platform/core/glib_ptr.hpp"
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

template <class Text>
void wipe(Text& s) {
  using Char = typename Text::value_type;
  volatile Char* p = s.data();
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
  GErrorPtr failure(error);
  return ok;
}

std::optional<std::string> keyring_lookup(const SecretKeyId& id) {
  GError* error = nullptr;
  // The store's copy is wiped when it is freed.
  Owned<gchar, secret_password_free> found(secret_password_lookup_sync(schema(), nullptr, &error, "endpoint",
                                                                       id.endpoint.c_str(), "bucket", id.bucket.c_str(),
                                                                       "accessKey", id.accessKey.c_str(), nullptr));
  GErrorPtr failure(error);
  if (!found) return std::nullopt;
  return std::string(found.get());
}

void keyring_clear(const SecretKeyId& id) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "endpoint", id.endpoint.c_str(), "bucket", id.bucket.c_str(),
                             "accessKey", id.accessKey.c_str(), nullptr);
  GErrorPtr failure(error);
}
#else
// One part of the credential's target name. The Credential Manager compares
// target names without regard to case, so only lower-case ASCII letters,
// digits and ".-_:" stand as they are; every other byte, the separator "/"
// and upper-case letters included, becomes "%XX". Two different ids never
// share a credential.
std::string target_part(const std::string& part) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : part) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ':') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::wstring target_name(const SecretKeyId& id) {
  return widen("Vantorel S3/" + target_part(id.endpoint) + "/" + target_part(id.bucket) + "/" +
               target_part(id.accessKey));
}

// The secret is kept as UTF-16 text, the form the Credential Manager shows
// and other programs expect of a generic credential's password.
bool keyring_store(const SecretKeyId& id, const std::string& secret) {
  std::wstring target = target_name(id);
  std::wstring user = widen(id.accessKey);
  std::wstring blob = widen(secret);
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = target.data();
  cred.UserName = user.data();
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  cred.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
  cred.CredentialBlob = reinterpret_cast<BYTE*>(blob.data());
  const bool ok = CredWriteW(&cred, 0);
  wipe(blob);
  return ok;
}

std::optional<std::string> keyring_lookup(const SecretKeyId& id) {
  CREDENTIALW* cred = nullptr;
  if (!CredReadW(target_name(id).c_str(), CRED_TYPE_GENERIC, 0, &cred)) return std::nullopt;
  std::string secret;
  // A blob that is no UTF-16 text is no secret of ours.
  if (cred->CredentialBlobSize % sizeof(wchar_t) == 0) {
    std::wstring text(cred->CredentialBlobSize / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), cred->CredentialBlob, cred->CredentialBlobSize);
    secret = narrow(text);
    wipe(text);
  }
  if (cred->CredentialBlob) SecureZeroMemory(cred->CredentialBlob, cred->CredentialBlobSize);
  CredFree(cred);
  // An empty secret is never stored: one found counts as none.
  if (secret.empty()) return std::nullopt;
  return secret;
}

void keyring_clear(const SecretKeyId& id) { CredDeleteW(target_name(id).c_str(), CRED_TYPE_GENERIC, 0); }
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
  // Neither the secret this one replaces nor a copy that does not read back
  // may be found by a later run.
  keyring_clear(id);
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
