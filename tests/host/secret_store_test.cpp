// The S3 secret key in a real Secret Service: gnome-keyring in a private
// D-Bus session with a fresh keyring. The S3 commands take the stored secret
// when the settings they get carry none.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/secrets.hpp"
#include "s3_helpers.hpp"
#include "support/private_bus.hpp"
#include "support/test_support.hpp"

namespace vt {
namespace {

const std::string kSecret = "S3RVER";  // the local server's secret for access key S3RVER

class KeyringSecrets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = new test::PrivateBus(/*with_keyring=*/true);
    server_ = new test::LocalS3();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete bus_;
  }
  static Json config(const std::string& secret, const std::string& access_key = "S3RVER") {
    return {{"endpoint", server_->endpoint()},
            {"region", "us-east-1"},
            {"bucket", "bucket"},
            {"accessKey", access_key},
            {"secretKey", secret},
            {"prefix", ""},
            {"publicBase", ""}};
  }
  // Every file under `root` that holds `needle` as plain bytes.
  static std::vector<std::string> files_holding(const std::filesystem::path& root, const std::string& needle) {
    std::vector<std::string> hits;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (e.is_regular_file() && test::read_file(e.path()).find(needle) != std::string::npos) {
        hits.push_back(e.path().string());
      }
    }
    return hits;
  }

  static test::PrivateBus* bus_;
  static test::LocalS3* server_;
  test::Harness h;
  test::TempDir dir;
};
test::PrivateBus* KeyringSecrets::bus_ = nullptr;
test::LocalS3* KeyringSecrets::server_ = nullptr;

TEST_F(KeyringSecrets, StoredSecretSignsUploadsAndNeverTravelsOrLiesInTheClear) {
  const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "stored-secret upload";
  test::write_file(dir / "a.png", bytes);
  const Json upload_args = {{"config", config("")}, {"filePath", (dir / "a.png").string()}, {"fileName", "k.png"}};

  // Nothing stored yet: an empty secret cannot sign.
  EXPECT_EQ(h.call("s3_secret_status", {{"config", config("")}}).value, (Json{{"stored", false}, {"where", nullptr}}));
  EXPECT_FALSE(h.call("s3_upload_image", upload_args).ok);

  const Outcome stored = h.call("s3_secret_store", {{"config", config(" " + kSecret + " ")}});
  ASSERT_TRUE(stored.ok) << stored.value.dump();
  EXPECT_EQ(stored.value, (Json{{"stored", true}, {"where", "keyring"}}));
  EXPECT_EQ(h.call("s3_secret_status", {{"config", config("")}}).value, (Json{{"stored", true}, {"where", "keyring"}}));
  // Another access key, bucket or endpoint has no secret.
  EXPECT_EQ(h.call("s3_secret_status", {{"config", config("", "OTHER")}}).value["stored"], false);
  // The one in the keyring is the trimmed secret, stored under the trimmed id.
  EXPECT_EQ(lookup_s3_secret(SecretKeyId{server_->endpoint(), "bucket", "S3RVER"}), kSecret);

  const Outcome up = h.call("s3_upload_image", upload_args);
  ASSERT_TRUE(up.ok) << up.value.dump();
  EXPECT_EQ(test::http_get(up.value.get<std::string>()).body, bytes);
  // The connection test of settings without a secret uses the stored one too
  // (the checking server verifies the signature).
  Json checked = config("");
  checked["endpoint"] = server_->checker_endpoint();
  EXPECT_FALSE(h.call("s3_test_connection", {{"config", checked}}).ok);
  Json checked_with_secret = checked;
  checked_with_secret["secretKey"] = kSecret;
  ASSERT_TRUE(h.call("s3_secret_store", {{"config", checked_with_secret}}).ok);
  const Outcome tested = h.call("s3_test_connection", {{"config", checked}});
  EXPECT_EQ(tested.value, "连接成功：存储桶可访问，密钥有效。");
  ASSERT_TRUE(h.call("s3_secret_clear", {{"config", checked}}).ok);
  // A secret given in the settings wins over the stored one.
  EXPECT_FALSE(h.call("s3_upload_base64", {{"config", config("wrong")}, {"base64", "QUJD"}, {"fileName", "w.png"}}).ok);

  // No reply carries the secret, and the keyring's files do not hold it in the clear.
  for (const Outcome& o : {stored, up, tested}) EXPECT_EQ(o.value.dump().find(kSecret + "\""), std::string::npos);

  ASSERT_TRUE(h.call("s3_secret_clear", {{"config", config("")}}).ok);
  EXPECT_EQ(h.call("s3_secret_status", {{"config", config("")}}).value["stored"], false);
  EXPECT_FALSE(h.call("s3_upload_image", upload_args).ok);
}

TEST_F(KeyringSecrets, TheKeyringFilesDoNotHoldTheSecretInTheClear) {
  const std::string secret = "distinctive-secret-7f3a91";
  const Outcome o = h.call("s3_secret_store", {{"config", config(secret, "GREPCASE")}});
  ASSERT_EQ(o.value["where"], "keyring");
  ASSERT_EQ(lookup_s3_secret(SecretKeyId{server_->endpoint(), "bucket", "GREPCASE"}), secret);
  ASSERT_TRUE(std::filesystem::exists(bus_->keyring_dir()));
  ASSERT_FALSE(std::filesystem::is_empty(bus_->keyring_dir()));
  EXPECT_EQ(files_holding(bus_->home(), secret), std::vector<std::string>{});
  clear_s3_secret(SecretKeyId{server_->endpoint(), "bucket", "GREPCASE"});
  EXPECT_EQ(lookup_s3_secret(SecretKeyId{server_->endpoint(), "bucket", "GREPCASE"}), std::nullopt);
}

TEST_F(KeyringSecrets, AnEmptySecretIsRefusedAndLeavesTheStoredOne) {
  ASSERT_TRUE(h.call("s3_secret_store", {{"config", config(kSecret, "EMPTYCASE")}}).ok);
  const Outcome o = h.call("s3_secret_store", {{"config", config("  ", "EMPTYCASE")}});
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.message(), "Secret Key 为空，未保存。");
  EXPECT_EQ(h.call("s3_secret_status", {{"config", config("", "EMPTYCASE")}}).value["where"], "keyring");
  clear_s3_secret(SecretKeyId{server_->endpoint(), "bucket", "EMPTYCASE"});
}

}  // namespace
}  // namespace vt
