/*
 * Reads and writes the XML bodies of a multipart upload by searching for literal tags, without an
 * XML parser. The readers cut out the text between an opening and a closing tag and resolve its
 * references through unescape; the writer passes each ETag through escape, so a value taken from
 * one answer keeps its meaning when sent back. An answer that lacks a required value gives an
 * empty optional rather than a partly filled result. No state is kept between calls.
 */
#include "services/upload/s3_multipart_xml.hpp"

#include <charconv>
#include <cstdint>

namespace tollimerra::s3 {
namespace {

constexpr std::string_view s3_namespace = "http://s3.amazonaws.com/doc/2006-03-01/";

// Writes one code point as one to four bytes: the lead byte shows the length and holds the top
// bits, and each later byte adds six bits. For example, 0x20AC takes the third branch and becomes
// E2 82 AC. The last branch has no upper limit, so the caller must keep to 0x10FFFF or below.
void append_utf8(std::string& text, std::uint32_t code_point) {
  if (code_point < 0x80) {
    text += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    text += static_cast<char>(0xC0 | (code_point >> 6));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    text += static_cast<char>(0xE0 | (code_point >> 12));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code_point >> 18));
    text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Resolves the five named references and numeric ones; anything else that
// starts with "&" is kept as it stands.
std::string unescape(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    plain.append(text.substr(0, amp));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp);
    const std::size_t semicolon = text.find(';');
    // Without a semicolon the name is empty and matches no reference, so the step past the
    // semicolon below is never taken with npos.
    const std::string_view name =
        semicolon == std::string_view::npos ? std::string_view{} : text.substr(1, semicolon - 1);
    static constexpr std::pair<std::string_view, char> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool resolved = false;
    for (const auto& [entity, character] : named) {
      if (name == entity) {
        plain += character;
        resolved = true;
      }
    }
    // For "&#x41;" the name is "#x41", the digits are "41" in base 16, and 'A' is added. Every
    // digit must be used up, so "&#12z;" stays as written.
    if (!resolved && name.size() > 1 && name.front() == '#') {
      const bool hexadecimal = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hexadecimal ? 2 : 1);
      std::uint32_t code_point = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), code_point, hexadecimal ? 16 : 10);
      if (error == std::errc{} && end == digits.data() + digits.size() && !digits.empty() && code_point <= 0x10FFFF) {
        append_utf8(plain, code_point);
        resolved = true;
      }
    }
    if (resolved) {
      text.remove_prefix(semicolon + 1);
    } else {
      // Only the '&' is consumed, so a reference further on is still found: "a & b &lt;" gives "a
      // & b <".
      plain += '&';
      text.remove_prefix(1);
    }
  }
  return plain;
}

std::string escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char character : text) {
    switch (character) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += character;
    }
  }
  return escaped;
}

// The text of the first <name> element inside `scope`, unescaped.
std::optional<std::string> element_text(std::string_view scope, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const std::size_t start = scope.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t end = scope.find(close, start + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  return unescape(scope.substr(start + open.size(), end - start - open.size()));
}

// The whole text must be decimal digits that fit 64 bits: "12 ", "-1" and an overflowing value
// give nothing, not a clipped number.
std::optional<std::uint64_t> number_of(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
  if (error != std::errc{} || end != text->data() + text->size()) return std::nullopt;
  return number;
}

}  // namespace

std::optional<StoredPartsPage> stored_parts_of(std::string_view list_answer) {
  if (list_answer.find("<ListPartsResult") == std::string_view::npos) return std::nullopt;
  StoredPartsPage page;
  constexpr std::string_view open = "<Part>";
  constexpr std::string_view close = "</Part>";
  for (std::size_t start = list_answer.find(open); start != std::string_view::npos;
       start = list_answer.find(open, start)) {
    const std::size_t end = list_answer.find(close, start);
    if (end == std::string_view::npos) return std::nullopt;
    // Fields are looked up within this one part, so a missing Size cannot be filled from the part
    // that follows.
    const std::string_view part = list_answer.substr(start + open.size(), end - start - open.size());
    const auto number = number_of(element_text(part, "PartNumber"));
    const auto size = number_of(element_text(part, "Size"));
    auto etag = element_text(part, "ETag");
    // One unusable part rejects the whole page. Number 0 is refused because parts count from 1.
    if (!number || *number == 0 || !size || !etag || etag->empty()) return std::nullopt;
    page.parts.push_back(StoredPart{.part_number = *number, .etag = std::move(*etag), .size = *size});
    start = end + close.size();
  }
  // A missing IsTruncated is not equal to "true" and counts as the last page. A page that
  // announces more but has no readable marker is refused, since ending there would present a
  // partial list as complete.
  if (element_text(list_answer, "IsTruncated") == "true") {
    page.next_marker = number_of(element_text(list_answer, "NextPartNumberMarker"));
    if (!page.next_marker) return std::nullopt;
  }
  return page;
}

std::optional<std::string> upload_id_of(std::string_view create_answer) {
  constexpr std::string_view open = "<UploadId>";
  constexpr std::string_view close = "</UploadId>";
  const std::size_t start = create_answer.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t end = create_answer.find(close, start + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  std::string id = unescape(create_answer.substr(start + open.size(), end - start - open.size()));
  if (id.empty()) return std::nullopt;
  return id;
}

// The place in the vector is the part number, so the caller must supply the ETags in part order
// without gaps.
std::string complete_multipart_body(const std::vector<std::string>& etags) {
  std::string body = "<CompleteMultipartUpload xmlns=\"";
  body.append(s3_namespace).append("\">");
  for (std::size_t index = 0; index < etags.size(); ++index) {
    body.append("<Part><PartNumber>").append(std::to_string(index + 1)).append("</PartNumber><ETag>");
    body.append(escape(etags[index])).append("</ETag></Part>");
  }
  body.append("</CompleteMultipartUpload>");
  return body;
}

bool is_error_document(std::string_view body) {
  std::size_t start = body.find('<');
  // Skip the XML declaration and any white space before the root element.
  while (start != std::string_view::npos && body.substr(start).starts_with("<?")) {
    const std::size_t end = body.find("?>", start);
    // A declaration that is never closed sets start to npos, which ends the loop and gives false.
    start = end == std::string_view::npos ? end : body.find('<', end + 2);
  }
  return start != std::string_view::npos && body.substr(start).starts_with("<Error>");
}

}  // namespace tollimerra::s3
