/*
 * Checks the two decisions made about an upload host: whether a bucket name may become part of it,
 * and whether a host is the local machine. Both are tables of accepted and refused strings, many
 * of the refused ones being near misses of an accepted form.
 */
#include <gtest/gtest.h>

#include "services/upload/s3_endpoint.hpp"

namespace tollimerra::s3 {
namespace {

TEST(S3Endpoint, BucketNamesFollowTheStorageRules) {
  struct Case {
    std::string bucket;
    bool valid;
  };
  // Lengths are tried on both sides of each bound: 3 and 63 characters pass, 2 and 64 do not.
  for (const auto& [bucket, valid] : std::vector<Case>{
           {"notary-submissions", true},
           {"abc", true},
           {"a.b-c.9", true},
           {std::string(63, 'a'), true},
           {"ab", false},
           {std::string(64, 'a'), false},
           {"Notary", false},
           {"-abc", false},
           {"abc-", false},
           {".abc", false},
           {"under_score", false},
           // The bucket becomes the host: none of these may reach the URL.
           {"127.0.0.1:9000/hijack?", false},
           {"evil.example/x#", false},
           {"a@b.example", false},
           {std::string("ab\0c", 4), false},
           {"", false},
       }) {
    auto checked = check_bucket_name(bucket);
    EXPECT_EQ(checked.has_value(), valid) << bucket;
    if (!checked) {
      const std::string prefix = "The notary service named an invalid upload bucket: \"";
      ASSERT_TRUE(checked.error().text.starts_with(prefix)) << checked.error().text;
      const std::string shown = checked.error().text.substr(prefix.size());
      // The refused name is quoted in the message, but its separators and NUL must not appear
      // there as they are. The length of 4 makes the NUL part of the searched set.
      EXPECT_EQ(shown.find_first_of(std::string("/:#\0", 4)), std::string::npos) << checked.error();
    }
  }
}

TEST(S3Endpoint, OnlyLoopbackNamesAndAddressesCountAsLoopback) {
  struct Case {
    const char* host;
    bool loopback;
  };
  // Addresses count only as four plain decimal parts, so the short 127.1 and the octal 0177.0.0.1
  // are refused. A colon must be followed by digits alone.
  for (const auto& [host, loopback] : std::vector<Case>{
           {"localhost", true},
           {"localhost:9000", true},
           {"bucket.localhost:9000", true},
           {"a.b.localhost", true},
           {"127.0.0.1", true},
           {"127.0.0.1:8443", true},
           {"127.255.10.2:1", true},
           {"[::1]", true},
           {"[::1]:9000", true},
           {"127.0.0.1.example.com", false},
           {"127.0.0.1.example.com:80", false},
           {"127.evil.example", false},
           {"127.1", false},
           {"0177.0.0.1", false},
           {"128.0.0.1", false},
           {"localhost.example.com", false},
           {"notlocalhost", false},
           {".localhost", false},
           {"127.0.0.1:", false},
           {"127.0.0.1:80x", false},
           {"127.0.0.1:80@evil.example", false},
           {"[::2]", false},
           {"[::1", false},
           {"", false},
       }) {
    EXPECT_EQ(is_loopback_host(host), loopback) << host;
  }
}

}  // namespace
}  // namespace tollimerra::s3
