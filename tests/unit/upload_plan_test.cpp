/*
 * Checks how an upload is split into parts and how the XML of an S3 multipart upload is written
 * and read. The plan decides between one PUT and a number of parts; the XML functions then cover
 * the upload's id, the list of stored parts, the closing request and the error document. Readers
 * that cannot find what they need return nothing instead of a partial result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "services/upload/s3_multipart_xml.hpp"
#include "services/upload/upload_plan.hpp"

namespace tollimerra::s3 {
namespace {

// The threshold and the part count limit, on both sides of each.
TEST(PlanParts, SizesPartsFromTheThresholdOnAndKeepsTheCountWithinTheLimit) {
  struct Row {
    const char* name;
    std::uint64_t size;
    std::uint64_t part_size;  // 0: one PUT
    std::uint64_t part_count;
  };
  // A 16 MiB part is used until 10,000 of them no longer suffice; then the size grows by whole
  // mebibytes to the smallest that fits. For 1 TiB, 1,048,576 MiB over 10,000 parts is 104.86, so
  // 105 MiB, which gives 9,987 parts with a last one of 46 MiB.
  const std::vector<Row> rows = {
      {"empty", 0, 0, 0},
      {"one byte below the threshold", 100 * mebibyte - 1, 0, 0},
      {"the threshold", 100 * mebibyte, 16 * mebibyte, 7},
      {"1 GiB", gibibyte, 16 * mebibyte, 64},
      {"6 GiB", 6 * gibibyte, 16 * mebibyte, 384},
      {"the most 16 MiB parts can carry", 10'000 * 16 * mebibyte, 16 * mebibyte, 10'000},
      {"one byte more", 10'000 * 16 * mebibyte + 1, 17 * mebibyte, 9'412},
      {"1 TiB", 1024 * gibibyte, 105 * mebibyte, 9'987},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto plan = plan_parts(row.size);
    if (row.part_size == 0) {
      EXPECT_FALSE(plan.has_value());
      continue;
    }
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->part_size, row.part_size);
    EXPECT_EQ(plan->part_count, row.part_count);
    EXPECT_LE(plan->part_count, maximum_part_count);
    // The parts cover the file exactly, each full but the last.
    std::uint64_t covered = 0;
    // Part numbers start at 1, as S3 counts them, so the offset of part 1 must be 0.
    for (std::uint64_t part = 1; part <= plan->part_count; ++part) {
      EXPECT_EQ(plan->offset_of(part), covered);
      const std::uint64_t length = plan->length_of(part);
      EXPECT_GT(length, 0U);
      if (part < plan->part_count) {
        EXPECT_EQ(length, plan->part_size);
      }
      covered += length;
    }
    EXPECT_EQ(covered, row.size);
  }
}

TEST(MultipartXml, FindsTheUploadIdAndResolvesReferences) {
  EXPECT_EQ(
      upload_id_of("<?xml version=\"1.0\"?>\n<InitiateMultipartUploadResult xmlns=\"x\"><Bucket>b</Bucket>"
                   "<Key>k</Key><UploadId>VXBsb2FkIElE&amp;x&#x3D;&#61;</UploadId></InitiateMultipartUploadResult>"),
      "VXBsb2FkIElE&x==");
  // An unknown reference stays in the text as written and does not make the id unreadable.
  EXPECT_EQ(upload_id_of("<UploadId>a&bogus;b</UploadId>"), "a&bogus;b");
  EXPECT_EQ(upload_id_of("<InitiateMultipartUploadResult></InitiateMultipartUploadResult>"), std::nullopt);
  // An empty id counts as none, since no later request could name the upload with it.
  EXPECT_EQ(upload_id_of("<UploadId></UploadId>"), std::nullopt);
  EXPECT_EQ(upload_id_of("<UploadId>unterminated"), std::nullopt);
}

// Part numbers come from the position in the list, so the caller has to pass the ETags in part
// order. Their quotes are kept, while angle brackets and ampersands are escaped.
TEST(MultipartXml, ListsThePartsInOrderWithTheirETags) {
  EXPECT_EQ(complete_multipart_body({"\"a1\"", "\"b<2>&\""}),
            "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
            "<Part><PartNumber>1</PartNumber><ETag>\"a1\"</ETag></Part>"
            "<Part><PartNumber>2</PartNumber><ETag>\"b&lt;2&gt;&amp;\"</ETag></Part>"
            "</CompleteMultipartUpload>");
}

TEST(MultipartXml, ReadsTheStoredPartsOfAListPage) {
  const std::string head = "<?xml version=\"1.0\"?>\n<ListPartsResult xmlns=\"x\"><UploadId>u</UploadId>";
  const auto page = stored_parts_of(head +
                                    "<IsTruncated>true</IsTruncated><NextPartNumberMarker>9</NextPartNumberMarker>"
                                    "<Part><PartNumber>2</PartNumber><ETag>&quot;e2&quot;</ETag><Size>5</Size></Part>"
                                    "<Part><Size>7</Size><ETag>&#34;e9&#34;</ETag><PartNumber>9</PartNumber></Part>"
                                    "</ListPartsResult>");
  ASSERT_TRUE(page);
  // Parts may leave gaps in the numbering, and the elements inside a part may come in any order.
  EXPECT_EQ(page->parts, (std::vector<StoredPart>{{2, "\"e2\"", 5}, {9, "\"e9\"", 7}}));
  // The marker is where the next page starts; it is given only while the list is truncated, so its
  // absence ends the paging.
  EXPECT_EQ(page->next_marker, 9U);

  const auto last = stored_parts_of(head + "<IsTruncated>false</IsTruncated></ListPartsResult>");
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->parts.empty());
  EXPECT_EQ(last->next_marker, std::nullopt);

  // What cannot be trusted to say which parts are stored is no answer.
  for (const std::string& broken : {
           std::string("<Error><Code>NoSuchUpload</Code></Error>"),
           head + "<Part><PartNumber>x</PartNumber><ETag>e</ETag><Size>1</Size></Part></ListPartsResult>",
           head + "<Part><PartNumber>0</PartNumber><ETag>e</ETag><Size>1</Size></Part></ListPartsResult>",
           head + "<Part><PartNumber>1</PartNumber><Size>1</Size></Part></ListPartsResult>",
           head + "<Part><PartNumber>1</PartNumber><ETag>e</ETag><Size>1</Size>",
           head + "<IsTruncated>true</IsTruncated></ListPartsResult>",
       }) {
    EXPECT_EQ(stored_parts_of(broken), std::nullopt) << broken;
  }
}

// S3 can report a failed completion in the body of a 200 answer, so the status alone does not
// settle it. The root element decides, after an optional XML declaration and blank lines.
TEST(MultipartXml, TellsAnErrorDocumentFromAResult) {
  EXPECT_TRUE(
      is_error_document("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<Error><Code>InternalError</Code></Error>"));
  EXPECT_TRUE(is_error_document("<Error>\n  <Code>SlowDown</Code>\n</Error>\n"));
  EXPECT_FALSE(
      is_error_document("<?xml version=\"1.0\"?><CompleteMultipartUploadResult><ETag>\"x-2\"</ETag>"
                        "</CompleteMultipartUploadResult>"));
  EXPECT_FALSE(is_error_document(""));
  EXPECT_FALSE(is_error_document("Error"));
}

}  // namespace
}  // namespace tollimerra::s3
