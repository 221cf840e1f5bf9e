#include "services/notary/path_segment.hpp"

#include "services/upload/s3_signing.hpp"

namespace tollimerra {

std::string path_segment(std::string_view text) {
  // Transports and servers remove dot segments from a path before using it;
  // encoded, they are plain names.
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  return s3::uri_encode(text, s3::EncodeSlash::Yes);
}

}  // namespace tollimerra
