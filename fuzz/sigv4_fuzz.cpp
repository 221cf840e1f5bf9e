// SigV4's encodings and the signing of one upload from arbitrary parts.
#include <chrono>
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "services/upload/s3_signing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tollimerra;
  // Fields are taken in a fixed order: object key, bucket, secret, session token, then one byte
  // for the time. Fields the input lacks are empty.
  fuzz::FieldReader fields(data, size);
  const std::string object_key(fields.next());
  const std::string encoded = s3::uri_encode(object_key, s3::EncodeSlash::Yes);
  // The percent sign is allowed because escapes need it; the slash is not, because
  // EncodeSlash::Yes asks for it to be escaped as well.
  if (encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%") !=
      std::string::npos) {
    __builtin_trap();
  }
  const std::string uri = s3::canonical_uri(object_key);
  // This holds for an empty object key too.
  if (uri.empty() || uri.front() != '/') __builtin_trap();
  const std::string bucket(fields.next());
  const std::string secret(fields.next());
  const std::string session(fields.next());
  // One byte picks the signing time in steps of 97 days from 1970: 0 is the epoch itself, 255 is
  // day 24735, in 2037.
  const auto seconds = static_cast<std::int64_t>(fields.choice()) * 86'400 * 97;
  const std::string payload_hash(64, '0');
  (void)s3::sign_upload({.access_key_id = "AKIDEXAMPLE",
                         .secret_access_key = secret,
                         .session_token = session,
                         .bucket = bucket,
                         .object_key = object_key,
                         .payload_hash = payload_hash,
                         .host_suffix = ".s3.example.localhost",
                         .now = std::chrono::system_clock::time_point(std::chrono::seconds(seconds))});
  return 0;
}
