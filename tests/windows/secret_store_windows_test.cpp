// The S3 secret key in the Windows Credential Manager (Wine keeps it in its
// registry): one generic credential per endpoint, bucket and access key, read
// back by later processes; held in memory only when the store refuses it.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the credential header builds on it.
#include <wincred.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/process.hpp"
#include "platform/core/secret_store.hpp"
#include "platform/core/win_text.hpp"
#include "win_support.hpp"

namespace vt {

static void PrintTo(const SecretKeyId& id, std::ostream* os) {
  *os << "{" << id.endpoint << " | " << id.bucket << " | " << id.accessKey << "}";
}

namespace {

// The child program's answer for `secret-lookup`, or its failure.
std::string lookup_in_child(const SecretKeyId& id) {
  ProcessResult r =
      run_process({wintest::probe_path(), {"secret-lookup", id.endpoint, id.bucket, id.accessKey}, "", {}, {}, true});
  if (!r.started) return "not started: " + r.start_error;
  return r.out;
}

std::string store_in_child(const SecretKeyId& id, const std::string& secret) {
  ProcessResult r = run_process(
      {wintest::probe_path(), {"secret-store", id.endpoint, id.bucket, id.accessKey, secret}, "", {}, {}, true});
  if (!r.started) return "not started: " + r.start_error;
  return r.out;
}

struct StoredCredential {
  std::wstring target;
  DWORD type = 0;
  DWORD persist = 0;
  std::string user;
  std::string blob;  // raw bytes
};

// The credentials of this program whose target name holds `tag`, read with
// the Credential Manager's own API.
std::vector<StoredCredential> credentials_with(const std::string& tag) {
  std::vector<StoredCredential> found;
  DWORD count = 0;
  CREDENTIALW** creds = nullptr;
  if (!CredEnumerateW(L"Vantorel S3/*", 0, &count, &creds)) return found;
  for (DWORD i = 0; i < count; ++i) {
    const CREDENTIALW& c = *creds[i];
    if (std::wstring(c.TargetName).find(widen(tag)) == std::wstring::npos) continue;
    found.push_back({c.TargetName, c.Type, c.Persist, c.UserName ? narrow(c.UserName) : "",
                     std::string(reinterpret_cast<const char*>(c.CredentialBlob), c.CredentialBlobSize)});
  }
  CredFree(creds);
  return found;
}

std::string utf16_bytes(const std::string& utf8) {
  const std::wstring w = widen(utf8);
  return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
}

// The tests run side by side in one Wine prefix: each one keeps to ids whose
// endpoint names the test (lower-case, so it stands as it is in the target
// names).
class WindowsSecrets : public ::testing::Test {
 protected:
  WindowsSecrets() {
    for (const char* c = testing::UnitTest::GetInstance()->current_test_info()->name(); *c; ++c) {
      tag_ += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    tag_ += ".test";
    endpoint_ = "http://" + tag_ + ":9000";
    // Ids that a target name joined naively (plain "/" between the parts, or
    // the store's case-blind comparison) would mix up.
    ids_ = {
        {endpoint_, "photos", "AKIDEXAMPLE"},
        {endpoint_, "photos", "AKIDOTHER"},
        {endpoint_, "photos", "akidexample"},
        {endpoint_, "Photos", "AKIDEXAMPLE"},
        {endpoint_ + "/photos", "AKIDEXAMPLE", "x"},
        {endpoint_, "photos/AKIDEXAMPLE", "x"},
        {endpoint_, "photos%2FAKIDEXAMPLE", "x"},
        {endpoint_, "图片桶", "密钥Ä"},
        {endpoint_, "图片桶", "密钥ä"},
    };
    child_id_ = {endpoint_, "notes", "AKIDCHILD"};
  }
  void SetUp() override { clear_all(); }
  void TearDown() override { clear_all(); }
  void clear_all() {
    for (const auto& id : ids_) clear_s3_secret(id);
    clear_s3_secret(child_id_);
  }
  std::vector<StoredCredential> our_credentials() const { return credentials_with(tag_); }

  std::string tag_;
  std::string endpoint_;
  std::vector<SecretKeyId> ids_;
  SecretKeyId child_id_;
};

TEST_F(WindowsSecrets, KeptAsAGenericCredentialOfItsOwnIdAndClearedAgain) {
  const SecretKeyId& id = ids_[0];
  const std::string secret = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
  ASSERT_EQ(store_s3_secret(id, secret), SecretPlace::Keyring);
  EXPECT_EQ(s3_secret_place(id), SecretPlace::Keyring);
  EXPECT_EQ(lookup_s3_secret(id), secret);
  for (std::size_t i = 1; i < ids_.size(); ++i) {
    SCOPED_TRACE(testing::PrintToString(ids_[i]));
    EXPECT_EQ(lookup_s3_secret(ids_[i]), std::nullopt);
    EXPECT_EQ(s3_secret_place(ids_[i]), std::nullopt);
  }

  const auto creds = our_credentials();
  ASSERT_EQ(creds.size(), 1u);
  EXPECT_EQ(creds[0].type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(creds[0].persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_EQ(creds[0].user, id.accessKey);
  EXPECT_EQ(creds[0].blob, utf16_bytes(secret));

  clear_s3_secret(id);
  EXPECT_EQ(lookup_s3_secret(id), std::nullopt);
  EXPECT_EQ(s3_secret_place(id), std::nullopt);
  EXPECT_TRUE(our_credentials().empty());
}

TEST_F(WindowsSecrets, EveryIdKeepsItsOwnSecret) {
  auto secret_of = [](std::size_t i) { return "sécret/ключ-" + std::to_string(i); };
  for (std::size_t i = 0; i < ids_.size(); ++i) ASSERT_EQ(store_s3_secret(ids_[i], secret_of(i)), SecretPlace::Keyring);
  EXPECT_EQ(our_credentials().size(), ids_.size());
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    SCOPED_TRACE(testing::PrintToString(ids_[i]));
    EXPECT_EQ(lookup_s3_secret(ids_[i]), secret_of(i));
  }

  // Storing again replaces; clearing one leaves the others.
  ASSERT_EQ(store_s3_secret(ids_[0], "replaced"), SecretPlace::Keyring);
  EXPECT_EQ(lookup_s3_secret(ids_[0]), "replaced");
  clear_s3_secret(ids_[2]);
  EXPECT_EQ(lookup_s3_secret(ids_[2]), std::nullopt);
  EXPECT_EQ(lookup_s3_secret(ids_[3]), secret_of(3));
  EXPECT_EQ(our_credentials().size(), ids_.size() - 1);
}

TEST_F(WindowsSecrets, ASecretOutlivesTheProcessThatStoredIt) {
  const SecretKeyId& id = ids_[7];
  const std::string secret = "密钥 with spaces \"quoted\" \\ end";
  ASSERT_EQ(store_s3_secret(id, secret), SecretPlace::Keyring);
  EXPECT_EQ(lookup_in_child(id), secret);
  EXPECT_EQ(lookup_in_child(ids_[8]), "<none>");

  // And what a child stored, this process reads from the store.
  EXPECT_EQ(store_in_child(child_id_, "from-the-child"), "keyring");
  EXPECT_EQ(s3_secret_place(child_id_), SecretPlace::Keyring);
  EXPECT_EQ(lookup_s3_secret(child_id_), "from-the-child");

  clear_s3_secret(id);
  EXPECT_EQ(lookup_in_child(id), "<none>");
}

TEST_F(WindowsSecrets, AnEmptySecretIsRefusedAndLeavesTheStoredOne) {
  const SecretKeyId& id = ids_[1];
  EXPECT_EQ(store_s3_secret(id, ""), std::nullopt);
  EXPECT_EQ(s3_secret_place(id), std::nullopt);
  EXPECT_TRUE(our_credentials().empty());

  ASSERT_EQ(store_s3_secret(id, "kept"), SecretPlace::Keyring);
  EXPECT_EQ(store_s3_secret(id, ""), std::nullopt);
  EXPECT_EQ(lookup_s3_secret(id), "kept");
}

TEST_F(WindowsSecrets, WhatTheStoreRefusesIsHeldForThisRunOnly) {
  struct Case {
    const char* what;
    SecretKeyId id;
    std::string secret;
  };
  const Case cases[] = {
      // Each upper-case letter takes three characters of the target name: this
      // one is longer than any the Credential Manager takes.
      {"target name too long", {endpoint_, "photos", std::string(11000, 'K')}, "secret-of-a-long-id"},
      // Stored, but what comes back as UTF-16 text is not what was given.
      {"not UTF-8", ids_[4], std::string("\xff\xfe-not-text", 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store_s3_secret(c.id, "older-secret");
    ASSERT_EQ(store_s3_secret(c.id, c.secret), SecretPlace::Memory);
    EXPECT_EQ(s3_secret_place(c.id), SecretPlace::Memory);
    EXPECT_EQ(lookup_s3_secret(c.id), c.secret);
    // A later run finds nothing, neither the secret it replaced nor a mangled
    // copy of this one.
    EXPECT_EQ(lookup_in_child(c.id), "<none>");

    clear_s3_secret(c.id);
    EXPECT_EQ(lookup_s3_secret(c.id), std::nullopt);
    EXPECT_EQ(s3_secret_place(c.id), std::nullopt);
    EXPECT_EQ(lookup_in_child(c.id), "<none>");
  }

  // A secret the store takes again leaves memory for the store.
  const SecretKeyId& id = ids_[4];
  ASSERT_EQ(store_s3_secret(id, std::string("\xff", 1)), SecretPlace::Memory);
  ASSERT_EQ(store_s3_secret(id, "newer-secret"), SecretPlace::Keyring);
  EXPECT_EQ(s3_secret_place(id), SecretPlace::Keyring);
  EXPECT_EQ(lookup_in_child(id), "newer-secret");
  EXPECT_EQ(our_credentials().size(), 1u);
}

TEST_F(WindowsSecrets, ACredentialWithoutATextSecretIsNone) {
  // Written under our name by another program: no secret, or an odd number of
  // bytes that is no UTF-16 text.
  const SecretKeyId& id = ids_[5];
  ASSERT_EQ(store_s3_secret(id, "probe"), SecretPlace::Keyring);
  const auto creds = our_credentials();
  ASSERT_EQ(creds.size(), 1u);
  const std::wstring target = creds[0].target;
  for (const std::string& blob : {std::string(), std::string("abc")}) {
    SCOPED_TRACE(blob.size());
    std::string bytes = blob;
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = const_cast<wchar_t*>(target.c_str());
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    cred.CredentialBlobSize = static_cast<DWORD>(bytes.size());
    cred.CredentialBlob = bytes.empty() ? nullptr : reinterpret_cast<BYTE*>(bytes.data());
    ASSERT_TRUE(CredWriteW(&cred, 0));
    ASSERT_EQ(our_credentials().at(0).blob, blob);
    EXPECT_EQ(lookup_s3_secret(id), std::nullopt);
    EXPECT_EQ(s3_secret_place(id), std::nullopt);
  }
}

}  // namespace
}  // namespace vt
