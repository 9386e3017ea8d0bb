// With no Secret Service on the session bus the secret is held in memory for
// this run, and everything else works as with the keyring.
#include <gtest/gtest.h>

#include "commands/secrets.hpp"
#include "support/private_bus.hpp"
#include "support/test_support.hpp"

namespace vt {
namespace {

TEST(MemorySecrets, WithoutASecretServiceTheSecretIsHeldForThisRun) {
  test::PrivateBus bus(/*with_keyring=*/false);
  test::Harness h;
  const Json cfg = {{"endpoint", "http://127.0.0.1:9"},
                    {"region", "r"},
                    {"bucket", "b"},
                    {"accessKey", "AK"},
                    {"secretKey", "memory-secret"}};
  Json empty = cfg;
  empty["secretKey"] = "";

  EXPECT_EQ(h.call("s3_secret_store", {{"config", cfg}}).value, (Json{{"stored", true}, {"where", "memory"}}));
  EXPECT_EQ(h.call("s3_secret_status", {{"config", empty}}).value, (Json{{"stored", true}, {"where", "memory"}}));

  S3Config c;
  c.endpoint = " http://127.0.0.1:9 ";
  c.bucket = "b";
  c.accessKey = "AK";
  EXPECT_EQ(with_stored_secret(c).secretKey, "memory-secret");
  c.secretKey = "typed";
  EXPECT_EQ(with_stored_secret(c).secretKey, "typed");
  c.secretKey = "";
  c.bucket = "other";
  EXPECT_EQ(with_stored_secret(c).secretKey, "");

  ASSERT_TRUE(h.call("s3_secret_clear", {{"config", empty}}).ok);
  EXPECT_EQ(h.call("s3_secret_status", {{"config", empty}}).value, (Json{{"stored", false}, {"where", nullptr}}));
}

}  // namespace
}  // namespace vt
