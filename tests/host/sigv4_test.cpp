// Signature Version 4: hash and HMAC vectors, the published signing-key
// derivation, and our headers compared byte for byte with a reference signer
// (@smithy/signature-v4, run by Node with a fixed date).
#include <gtest/gtest.h>

#include "s3/client.hpp"
#include "s3/sigv4.hpp"
#include "s3_helpers.hpp"

namespace vt {
namespace {

std::string hex_of(const Digest& d) { return to_hex({reinterpret_cast<const char*>(d.data()), d.size()}); }

TEST(SigV4, Sha256Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [in, hex] : cases) EXPECT_EQ(sha256_hex(in), hex) << in.size();
}

TEST(SigV4, HmacSha256Rfc4231Vectors) {
  struct Case {
    std::string key, data, hex;
  };
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_of(hmac_sha256(c.key, c.data)), c.hex) << c.data;
}

TEST(SigV4, PublishedSigningKeyDerivation) {
  // The worked example of the AWS documentation for deriving a signing key.
  EXPECT_EQ(hex_of(signing_key("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20120215", "us-east-1", "iam")),
            "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
}

TEST(SigV4, RequestDates) {
  const std::tuple<std::time_t, std::string, std::string> cases[] = {
      {1706745599, "20240131T235959Z", "20240131"},
      {0, "19700101T000000Z", "19700101"},
      {-5, "19700101T000000Z", "19700101"},  // a clock before 1970 counts as 1970
  };
  for (const auto& [t, date, stamp] : cases) {
    EXPECT_EQ(amz_time(t).request_date, date);
    EXPECT_EQ(amz_time(t).date_stamp, stamp);
  }
}

TEST(SigV4, UriEncoding) {
  EXPECT_EQ(uri_encode("/a b/周.png"), "/a%20b/%E5%91%A8.png");
  EXPECT_EQ(uri_encode("AZaz09-._~/+=&?%"), "AZaz09-._~/%2B%3D%26%3F%25");
}

// Each case: settings, method, object key (empty: the bucket itself), whether
// the request carries a body.
struct SignCase {
  S3Config config;
  std::string method;
  std::string key;
  std::string body;
  std::time_t when;
  std::string expected_path;
};

TEST(SigV4, MatchesTheReferenceSignerByteForByte) {
  const S3Config custom{"http://127.0.0.1:9000/",
                        "us-east-1",
                        "bucket",
                        "AKIDEXAMPLE",
                        "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY",
                        "",
                        ""};
  const S3Config aws{
      "", "ap-southeast-1", "my-bucket", "AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "", ""};
  const S3Config china{"https://s3.example.cn:8443", "cn-north-1", "图床", "k", "s e c r e t", "", ""};
  const std::vector<SignCase> cases = {
      {custom, "PUT", "a.png", "png bytes", 1700000000, "/bucket/a.png"},
      {aws, "PUT", "notes/photo.JPEG", "jpeg", 1706745599, "/notes/photo.JPEG"},
      {aws, "PUT", "my photo 1.png", "", 1706745599, "/my%20photo%201.png"},
      {custom, "PUT", "周报/图 片.png", "x", 1700000000, "/bucket/%E5%91%A8%E6%8A%A5/%E5%9B%BE%20%E7%89%87.png"},
      {custom, "PUT", "a+b~c.gif", "gif", 1700000000, "/bucket/a%2Bb~c.gif"},
      {aws, "HEAD", "", "", 1706745599, "/"},
      {custom, "HEAD", "", "", 1700000000, "/bucket/"},
      {china, "PUT", "x.bin", "", 946684800, "/图床/x.bin"},
  };

  Json requests = Json::array();
  std::vector<SignedRequest> ours;
  for (const auto& c : cases) {
    const S3RequestTarget target = s3_request_target(c.config, c.key);
    EXPECT_EQ(target.canonical_path, c.expected_path);
    const std::string hash = sha256_hex(c.body);
    const std::optional<std::string> type =
        c.method == "PUT" ? std::optional<std::string>(content_type_for(c.key)) : std::nullopt;
    ours.push_back(sign_v4(c.config, c.method, target.host, target.canonical_path, type, hash, c.when));
    requests.push_back({{"method", c.method},
                        {"host", target.host},
                        {"path", target.canonical_path},
                        {"contentType", type ? Json(*type) : Json(nullptr)},
                        {"payloadHash", hash},
                        {"region", c.config.region},
                        {"accessKey", c.config.accessKey},
                        {"secretKey", c.config.secretKey},
                        {"epochSeconds", c.when}});
  }
  const Json reference = Json::parse(test::run_node(test::s3_script("reference_signer.mjs"), requests.dump()));
  ASSERT_EQ(reference.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ours[i].amz_date, reference[i]["amzDate"].get<std::string>()) << i;
    EXPECT_EQ(ours[i].authorization, reference[i]["authorization"].get<std::string>()) << i << "\ncanonical request:\n"
                                                                                       << ours[i].canonical_request;
  }
}

}  // namespace
}  // namespace vt
