// Hashes one file with compute_sha256 and prints the digest and the path in
// the form sha256sum uses, so that bench/hash_bench.sh can time it exactly
// like `openssl dgst -sha256` and compare the digests. With PART_MIB it
// hashes the parts of an upload as well, as a submission does, and prints
// the part count after the digest.
//
//   tollimerra_hash_bench FILE [PART_MIB]
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "services/crypto/crypto.hpp"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s FILE [PART_MIB]\n", argv[0]);
    return 2;
  }
  const std::optional<std::uint64_t> part_size =
      argc == 3 ? std::optional<std::uint64_t>(std::stoull(argv[2]) << 20U) : std::nullopt;
  const auto digests = tollimerra::crypto::hash_file(argv[1], [&](std::uint64_t) { return part_size; });
  if (!digests) {
    std::fprintf(stderr, "%s\n", digests.error().text.c_str());
    return 1;
  }
  std::printf("%s  %s", digests->sha256.c_str(), argv[1]);
  if (part_size) std::printf("  %zu parts", digests->part_sha256.size());
  std::printf("\n");
  return 0;
}
