#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The small XML documents of a multipart upload: the upload id in the answer
// to CreateMultipartUpload, the list of parts sent with
// CompleteMultipartUpload, and the error document the storage may send with
// a 200 status while completing.
namespace tollimerra::s3 {

// The text of the first <UploadId> element, with XML's character references
// resolved; nothing when there is none or it is empty.
[[nodiscard]] std::optional<std::string> upload_id_of(std::string_view create_answer);

// <CompleteMultipartUpload> listing part n + 1 with etags[n], in order. The
// ETags go in as the storage gave them, quotes included.
[[nodiscard]] std::string complete_multipart_body(const std::vector<std::string>& etags);

// One part the storage holds of an unfinished upload.
struct StoredPart {
  std::uint64_t part_number = 0;
  std::string etag;  // as the storage gave it, quotes included
  std::uint64_t size = 0;

  bool operator==(const StoredPart&) const = default;
};

// One page of a ListParts answer: its parts, and the marker to ask for the
// next page with when there is one.
struct StoredPartsPage {
  std::vector<StoredPart> parts;
  std::optional<std::uint64_t> next_marker;
};

// The <Part> elements of a <ListPartsResult>; nothing when the document is
// not one, or a part lacks its number, ETag or size.
[[nodiscard]] std::optional<StoredPartsPage> stored_parts_of(std::string_view list_answer);

// Whether an answer body is an <Error> document: CompleteMultipartUpload can
// fail after its 200 status line has gone out.
[[nodiscard]] bool is_error_document(std::string_view body);

}  // namespace tollimerra::s3
