#pragma once

#include <cstdint>
#include <string>

#include "services/stapling/byte_source.hpp"

namespace tollimerra::stapling {

// The digests a record name can be made from, numbered as the code-signing
// format numbers its hash types (SHA-512 only occurs in package checksums).
enum class HashType : std::uint8_t {
  Sha1 = 1,
  Sha256 = 2,
  Sha256Truncated = 3,
  Sha384 = 4,
  Sha512 = 5,
};

// The full digest of `data` (SHA-256 truncated is computed as SHA-256).
[[nodiscard]] Bytes digest(HashType type, ByteView data);

// Incremental hashing for inputs that are read piece by piece.
class Digester {
 public:
  explicit Digester(HashType type);
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;
  Digester(Digester&&) = delete;
  Digester& operator=(Digester&&) = delete;
  ~Digester();
  void update(ByteView data);
  [[nodiscard]] Bytes finish();

 private:
  void* context_;
};

// "2/<type>/<the first 20 bytes of the digest as lowercase hex>": the name
// under which the ticket service keeps the ticket of a signed item.
[[nodiscard]] std::string record_name(HashType type, ByteView digest);

}  // namespace tollimerra::stapling
