// Hashes one file with compute_sha256 and prints the digest and the path in
// the form sha256sum uses, so that bench/hash_bench.sh can time it exactly
// like `openssl dgst -sha256` and compare the digests.
#include <cstdio>

#include "services/crypto.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const auto digest = tollimerra::crypto::compute_sha256(argv[1]);
  if (!digest) {
    std::fprintf(stderr, "%s\n", digest.error().c_str());
    return 1;
  }
  std::printf("%s  %s\n", digest->c_str(), argv[1]);
  return 0;
}
