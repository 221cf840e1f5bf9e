#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/crypto/crypto.hpp"

// AWS Signature Version 4 for the requests the upload sends: by default a
// PUT of the whole file with a signed payload hash, header authorization
// with temporary credentials, five signed headers and no query; the
// multipart operations change only the method, the query and the content
// type. Each stage is a function of its own so that it can be checked on its
// own; none can fail.
namespace tollimerra::s3 {

inline constexpr std::string_view signing_method = "PUT";
inline constexpr std::string_view signing_region = "us-west-2";
inline constexpr std::string_view signing_service = "s3";
inline constexpr std::string_view signing_algorithm = "AWS4-HMAC-SHA256";
inline constexpr std::string_view scope_terminator = "aws4_request";
inline constexpr std::string_view signing_key_prefix = "AWS4";
inline constexpr std::string_view upload_content_type = "application/zip";
inline constexpr std::string_view signed_header_names =
    "content-type;host;x-amz-content-sha256;x-amz-date;x-amz-security-token";

enum class EncodeSlash : bool { No, Yes };

// Percent-encodes every byte of the text's UTF-8 form except ASCII letters,
// digits, "-", ".", "_", "~", and "/" unless told to encode it. Hexadecimal
// digits are uppercase.
[[nodiscard]] std::string uri_encode(std::string_view text, EncodeSlash encode_slash);

// "/" followed by the object key with each "/"-separated piece encoded.
// Empty pieces stay, so leading, trailing and doubled slashes survive. The
// same text is the path of the request URL.
[[nodiscard]] std::string canonical_uri(std::string_view object_key);

// "%Y%m%d" and "%Y%m%dT%H%M%SZ" of a UTC time. Callers take both from one
// clock reading so that they cannot fall on different days.
[[nodiscard]] std::string date_stamp(std::chrono::system_clock::time_point now);
[[nodiscard]] std::string amz_date(std::chrono::system_clock::time_point now);

// Query parameters in canonical form: names and values encoded with
// `uri_encode` ("/" too), sorted by name, "name=value" joined by "&". A
// parameter without a value still gets its "=" ("uploads=").
[[nodiscard]] std::string canonical_query(std::vector<std::pair<std::string, std::string>> parameters);

// date stamp "/" region "/" service "/aws4_request", for this request's fixed
// region and service.
[[nodiscard]] std::string credential_scope(std::string_view date_stamp);

// What distinguishes one storage request from another besides its URI and
// payload: the whole-file PUT by default.
struct RequestShape {
  std::string_view method = signing_method;
  // Already canonical (see canonical_query); empty for no query.
  std::string_view canonical_query;
  std::string_view content_type = upload_content_type;
};

// The values that enter the canonical request besides the fixed ones.
struct CanonicalRequestInput {
  std::string_view canonical_uri;
  std::string_view host;
  std::string_view payload_hash;
  std::string_view amz_date;
  std::string_view session_token;
  RequestShape shape{};
};

// Method, URI, the query, five header lines and an empty line, the signed
// header list and the payload hash, joined by line feeds. Header values go
// in unaltered.
[[nodiscard]] std::string canonical_request(const CanonicalRequestInput& input);

// Algorithm, request date-time, credential scope and the hex SHA-256 of the
// canonical request, joined by line feeds with none at the end.
[[nodiscard]] std::string string_to_sign(std::string_view amz_date, std::string_view credential_scope,
                                         std::string_view canonical_request);

// HMAC chain from "AWS4" + secret over date stamp, region, service and
// "aws4_request".
[[nodiscard]] crypto::Sha256Digest signing_key(std::string_view secret_access_key, std::string_view date_stamp,
                                               std::string_view region, std::string_view service);

// HMAC-SHA256 of the string to sign, as 64 lowercase hexadecimal characters.
[[nodiscard]] std::string signature(const crypto::Sha256Digest& signing_key, std::string_view string_to_sign);

[[nodiscard]] std::string authorization_header(std::string_view access_key_id, std::string_view credential_scope,
                                               std::string_view signature);

struct UploadSigningInput {
  std::string_view access_key_id;
  std::string_view secret_access_key;
  std::string_view session_token;
  std::string_view bucket;
  std::string_view object_key;
  // SHA-256 of the whole file, 64 lowercase hexadecimal characters.
  std::string_view payload_hash;
  // Appended to the bucket name to form the host, beginning with ".".
  std::string_view host_suffix;
  std::chrono::system_clock::time_point now;
  RequestShape shape{};
};

// What the upload sends: the URL path and host it signed for, the value of
// "x-amz-date" and the value of "Authorization". The request's URL is the
// canonical URI followed by "?" and the canonical query when there is one.
struct SignedUpload {
  std::string canonical_uri;
  std::string canonical_query;
  std::string host;
  std::string amz_date;
  std::string authorization;
};

[[nodiscard]] SignedUpload sign_upload(const UploadSigningInput& input);

}  // namespace tollimerra::s3
