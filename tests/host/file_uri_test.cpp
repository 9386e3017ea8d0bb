// Dropped files come as `file:` addresses; only those of this machine name a
// path, with their escapes decoded.
#include <gtest/gtest.h>

#include "platform/core/file_uri.hpp"

namespace vt {
namespace {

TEST(FileUri, LocalAddressesNameTheirPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"file:///home/u/green.png", "/home/u/green.png"},
      {"file://localhost/tmp/a.png", "/tmp/a.png"},
      {"file:///tmp/my%20pics/%E5%91%A8%E6%8A%A5%20%231.png", "/tmp/my pics/周报 #1.png"},
      {"file:///tmp/100%25.png", "/tmp/100%.png"},
      // Bytes that are not UTF-8 stay as the file system has them.
      {"file:///tmp/%FF.png", "/tmp/\xFF.png"},
  };
  for (const auto& [uri, path] : cases) {
    EXPECT_EQ(local_path_of_file_uri(uri), std::optional<std::string>(path)) << uri;
  }
}

TEST(FileUri, OtherAddressesNameNothing) {
  for (const char* uri : {
           "file://server/share/a.png",               // another host
           "https://example.com/a.png",               // another scheme
           "blob:vantorel://app/1234",                // a page-local address
           "file:a.png",                              // relative
           "green.png",                               // no address at all
           "/tmp/green.png",                          // a path, not an address
           "file:///tmp/a%2F..%2F..%2Fetc%2Fpasswd",  // an escaped separator
           "file:///tmp/a%00.png",                    // an escaped NUL
           "file:///tmp/%zz.png",                     // a broken escape
           "",
       }) {
    EXPECT_EQ(local_path_of_file_uri(uri), std::nullopt) << uri;
  }
  EXPECT_EQ(local_path_of_file_uri(std::string_view("file:///tmp/a\0b", 15)), std::nullopt);
}

}  // namespace
}  // namespace vt
