// The interface files compiled into the executable: every entry inflates to
// its recorded size and digest, and lookups are by exact path.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "platform/core/bridge_rules.hpp"
#include "platform/core/embedded_files.hpp"

namespace {

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

TEST(EmbeddedFiles, EveryEntryInflatesToItsSizeAndDigest) {
  auto files = vt::embedded_files();
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) {
    SCOPED_TRACE(std::string(f.path));
    auto bytes = vt::inflate_file(f);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), f.size);
    EXPECT_EQ(sha256_hex(*bytes), f.sha256);
    EXPECT_EQ(vt::find_embedded_file(f.path), &f);
    if (std::string(f.path).ends_with(".js")) {
      EXPECT_TRUE(std::string(f.mime).starts_with("text/javascript"));
    }
  }
}

TEST(EmbeddedFiles, IndexPageIsThereAndUnknownPathsAreNot) {
  const auto* index = vt::find_embedded_file("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_TRUE(std::string(index->mime).starts_with("text/html"));
  for (const char* path :
       {"/nope.js", "index.html", "/INDEX.HTML", "/assets/", "", "/index.html?x=1", "/../index.html"}) {
    EXPECT_EQ(vt::find_embedded_file(path), nullptr) << path;
  }
}

// The page global's script is compiled in as one classic script that reads
// its window's settings under the name the host gives them, and loads nothing.
TEST(EmbeddedFiles, PageScriptIsOneClassicScriptReadingItsSettings) {
  const auto* file = vt::find_embedded_file(vt::bridge::kPageScriptPath);
  ASSERT_NE(file, nullptr);
  const auto text = vt::inflate_file(*file);
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->starts_with("(function() {\n\t\"use strict\";")) << text->substr(0, 80);
  EXPECT_NE(text->find(std::string(vt::bridge::kPageConfigName)), std::string::npos);
  EXPECT_NE(text->find("__VANTOREL_SHELL__"), std::string::npos);
  for (const char* loader : {"import(", "import ", "export ", "require("}) {
    EXPECT_EQ(text->find(loader), std::string::npos) << loader;
  }
}

}  // namespace
