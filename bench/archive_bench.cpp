// Archives one folder with the built-in archiver and prints the wall time in
// milliseconds, for archive_bench.sh to set beside `zip -qry`.
//
//   archive_bench SOURCE DESTINATION [THREADS [LEVEL]]

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/archiver.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: archive_bench SOURCE DESTINATION [THREADS [LEVEL]]\n";
    return 2;
  }
  tollimerra::ArchiverOptions options;
  if (argc > 3) options.threads = static_cast<unsigned>(std::stoul(argv[3]));
  if (argc > 4) options.compression_level = std::stoi(argv[4]);
  auto archiver = tollimerra::make_archiver(options);

  const auto start = std::chrono::steady_clock::now();
  auto written = archiver->create_zip(argv[1], argv[2], tollimerra::ZipDestination::CreateOrOverwrite);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (!written) {
    std::cerr << written.error() << '\n';
    return 1;
  }
  std::cout << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << '\n';
  return 0;
}
