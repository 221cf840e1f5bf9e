/*
 * Computes the AWS Signature Version 4 headers for a storage request. sign_upload drives the rest:
 * it encodes the object key, writes the request in canonical form, hashes that into the string to
 * sign, derives a key for the day and signs with it. The path, query, host and date it signed are
 * returned beside the authorization, because the request must be sent with exactly those values.
 * Nothing is kept between calls, and the time comes from the caller.
 */
#include "services/upload/s3_signing.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace tollimerra::s3 {
namespace {

bool is_unreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
         byte == '.' || byte == '_' || byte == '~';
}

struct UtcFields {
  int year;
  unsigned month;
  unsigned day;
  long hours;
  long minutes;
  long seconds;
};

UtcFields utc_fields(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  // floor, not a cast: a time before 1970 still belongs to the day it is in.
  const auto day = floor<days>(now);
  const year_month_day date{day};
  // One second before 1970 gives 31 December 1969 and 23:59:59; rounding towards zero would give 1
  // January 1970 and a negative time.
  const hh_mm_ss time{floor<seconds>(now - day)};
  return {static_cast<int>(date.year()),
          static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),
          static_cast<long>(time.hours().count()),
          static_cast<long>(time.minutes().count()),
          static_cast<long>(time.seconds().count())};
}

// Wipes the digest it holds when it goes out of scope: intermediate keys of
// the derivation are as good as the secret for the day they are made for.
struct WipedDigest {
  crypto::Sha256Digest digest{};
  WipedDigest() = default;
  // Copying the wrapper is barred so that passing it about cannot duplicate the key.
  WipedDigest(const WipedDigest&) = delete;
  WipedDigest& operator=(const WipedDigest&) = delete;
  // OPENSSL_cleanse is used because the compiler may drop a plain memset on memory that is about
  // to go away.
  ~WipedDigest() { OPENSSL_cleanse(digest.data(), digest.size()); }
};

}  // namespace

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9" and a space "%20", never "+". The hex digits
// must be upper case, since the signature covers the encoded text.
std::string uri_encode(std::string_view text, EncodeSlash encode_slash) {
  static constexpr std::string_view hex_digits = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char character : text) {
    // Where char is signed, a byte above 0x7F would be negative and the shift below would give a
    // bad index.
    const auto byte = static_cast<unsigned char>(character);
    if (is_unreserved(byte) || (byte == '/' && encode_slash == EncodeSlash::No)) {
      encoded.push_back(character);
    } else {
      encoded.push_back('%');
      encoded.push_back(hex_digits[byte >> 4U]);
      encoded.push_back(hex_digits[byte & 0x0FU]);
    }
  }
  return encoded;
}

// Empty segments are kept, as they belong to the key: "a b//c" gives "/a%20b//c", and an empty key
// gives "/".
std::string canonical_uri(std::string_view object_key) {
  std::string uri = "/";
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = object_key.find('/', start);
    // On the last segment slash is npos, so the length is huge and substr cuts it to what remains.
    uri += uri_encode(object_key.substr(start, slash - start), EncodeSlash::No);
    if (slash == std::string_view::npos) break;
    uri += '/';
    start = slash + 1;
  }
  return uri;
}

std::string date_stamp(std::chrono::system_clock::time_point now) {
  const UtcFields fields = utc_fields(now);
  std::array<char, 32> text{};
  // 5 March 2024 gives "20240305". The buffer is larger than the longest result, so the returned
  // length is the length written.
  const int length = std::snprintf(text.data(), text.size(), "%04d%02u%02u", fields.year, fields.month, fields.day);
  return {text.data(), static_cast<std::size_t>(length)};
}

std::string amz_date(std::chrono::system_clock::time_point now) {
  const UtcFields fields = utc_fields(now);
  std::array<char, 48> text{};
  const int length = std::snprintf(text.data(), text.size(), "%04d%02u%02uT%02ld%02ld%02ldZ", fields.year, fields.month,
                                   fields.day, fields.hours, fields.minutes, fields.seconds);
  return {text.data(), static_cast<std::size_t>(length)};
}

// Takes raw names and values and encodes them before sorting, because the order is that of the
// encoded bytes; equal names are ordered by value. A parameter without a value keeps its "=", so
// "uploads" gives "uploads=".
std::string canonical_query(std::vector<std::pair<std::string, std::string>> parameters) {
  for (auto& [name, value] : parameters) {
    name = uri_encode(name, EncodeSlash::Yes);
    value = uri_encode(value, EncodeSlash::Yes);
  }
  // Sorted by the encoded names' bytes, as the signing procedure asks.
  std::sort(parameters.begin(), parameters.end());
  std::string query;
  for (const auto& [name, value] : parameters) {
    if (!query.empty()) query += '&';
    query.append(name).append("=").append(value);
  }
  return query;
}

std::string credential_scope(std::string_view date_stamp) {
  std::string scope(date_stamp);
  scope += '/';
  scope += signing_region;
  scope += '/';
  scope += signing_service;
  scope += '/';
  scope += scope_terminator;
  return scope;
}

// The header lines stand in alphabetical order, and signed_header_names must list the same headers
// in the same order. A header added here must also be added there and sent with the request. The
// query goes in as given, so it must already be in canonical form.
std::string canonical_request(const CanonicalRequestInput& input) {
  std::string request;
  request.append(input.shape.method).append("\n");
  request.append(input.canonical_uri).append("\n");
  request.append(input.shape.canonical_query).append("\n");
  request.append("content-type:").append(input.shape.content_type).append("\n");
  request.append("host:").append(input.host).append("\n");
  request.append("x-amz-content-sha256:").append(input.payload_hash).append("\n");
  request.append("x-amz-date:").append(input.amz_date).append("\n");
  request.append("x-amz-security-token:").append(input.session_token).append("\n");
  request.append("\n");  // the header block ends with its own line feed
  request.append(signed_header_names).append("\n");
  request.append(input.payload_hash);
  return request;
}

// Four lines with no line feed at the end. The request enters only as its SHA-256, so a change to
// any byte of it changes the signature.
std::string string_to_sign(std::string_view amz_date, std::string_view credential_scope,
                           std::string_view canonical_request) {
  std::string text(signing_algorithm);
  text.append("\n").append(amz_date);
  text.append("\n").append(credential_scope);
  text.append("\n").append(crypto::sha256_hex(canonical_request));
  return text;
}

// Each HMAC result is the key of the next step: date, region, service, then the terminator. The
// order is fixed by the signing procedure, and the result is good for that one date, region and
// service.
crypto::Sha256Digest signing_key(std::string_view secret_access_key, std::string_view date_stamp,
                                 std::string_view region, std::string_view service) {
  std::string first_key(signing_key_prefix);
  first_key += secret_access_key;
  WipedDigest date_key;
  date_key.digest = crypto::hmac_sha256(crypto::bytes_of(first_key), crypto::bytes_of(date_stamp));
  // The joined secret is wiped as soon as the first step has used it.
  OPENSSL_cleanse(first_key.data(), first_key.size());
  WipedDigest region_key;
  region_key.digest = crypto::hmac_sha256(date_key.digest, crypto::bytes_of(region));
  WipedDigest service_key;
  service_key.digest = crypto::hmac_sha256(region_key.digest, crypto::bytes_of(service));
  return crypto::hmac_sha256(service_key.digest, crypto::bytes_of(scope_terminator));
}

std::string signature(const crypto::Sha256Digest& signing_key, std::string_view string_to_sign) {
  return crypto::hex_encode(crypto::hmac_sha256(signing_key, crypto::bytes_of(string_to_sign)));
}

std::string authorization_header(std::string_view access_key_id, std::string_view credential_scope,
                                 std::string_view signature) {
  std::string value(signing_algorithm);
  value.append(" Credential=").append(access_key_id).append("/").append(credential_scope);
  value.append(", SignedHeaders=").append(signed_header_names);
  value.append(", Signature=").append(signature);
  return value;
}

SignedUpload sign_upload(const UploadSigningInput& input) {
  SignedUpload signed_upload;
  signed_upload.canonical_uri = canonical_uri(input.object_key);
  signed_upload.canonical_query = std::string(input.shape.canonical_query);
  signed_upload.host = std::string(input.bucket) + std::string(input.host_suffix);
  // One clock reading for both dates.
  const std::string day = date_stamp(input.now);
  signed_upload.amz_date = amz_date(input.now);

  const std::string scope = credential_scope(day);
  const std::string request = canonical_request({.canonical_uri = signed_upload.canonical_uri,
                                                 .host = signed_upload.host,
                                                 .payload_hash = input.payload_hash,
                                                 .amz_date = signed_upload.amz_date,
                                                 .session_token = input.session_token,
                                                 .shape = input.shape});
  WipedDigest key;
  // The key uses the same day as the scope; a different day in either would make the signature
  // invalid.
  key.digest = signing_key(input.secret_access_key, day, signing_region, signing_service);
  signed_upload.authorization = authorization_header(
      input.access_key_id, scope, signature(key.digest, string_to_sign(signed_upload.amz_date, scope, request)));
  return signed_upload;
}

}  // namespace tollimerra::s3
