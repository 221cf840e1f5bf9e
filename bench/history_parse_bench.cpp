// Reads a notary history answer of a given size with the service-answer
// reader (strict: depth limit, repeated members refused; the usual answer in
// one pass), with the strict reader that builds a tree of the whole answer,
// and with the JSON library's own reader, which checks neither; prints the
// time of each and the process's peak resident memory, after the first
// reader's runs and in all. Optionally writes the answer to a file so
// that another tool can read the same bytes.
//
//   history_parse_bench [SIZE_MIB (40)] [RUNS (5)] [WRITE_TO_FILE]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "services/notary/notary_records.hpp"

namespace {

std::string history_of_size(std::size_t bytes) {
  std::string text = R"({"data":[)";
  for (std::size_t index = 0; text.size() < bytes; ++index) {
    if (index > 0) text += ',';
    const std::string number = std::to_string(index);
    text += R"({"type":"submissions","id":"2efe2717-52ef-43a5-96dc-)" +
            std::string(12 - std::min<std::size_t>(12, number.size()), '0') + number +
            R"(","attributes":{"status":"Accepted","name":"Example App )" + number +
            R"(.zip","createdDate":"2026-03-01T10:20:30.000Z"}})";
  }
  text += R"(],"meta":{},"links":{"self":"https://appstoreconnect.apple.com/notary/v2/submissions"}})";
  return text;
}

double seconds_of(const auto& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peak_resident_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 40;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 5;
  const std::string text = history_of_size(mib * 1024 * 1024);
  if (argc > 3) std::ofstream(argv[3], std::ios::binary) << text;

  std::size_t entries = 0;
  std::vector<double> strict;
  std::vector<double> tree;
  std::vector<double> library;
  for (int run = 0; run < runs; ++run) {
    strict.push_back(seconds_of([&] {
      auto history = tollimerra::notary_records::parse_history_response(text);
      if (!history) {
        std::cerr << "history_parse_bench: " << history.error() << '\n';
        std::exit(1);
      }
      entries = history->size();
    }));
  }
  // The peak only grows: taken now, it is the text's and the client's reader's.
  const double strict_peak_mib = peak_resident_mib();
  for (int run = 0; run < runs; ++run) {
    tree.push_back(seconds_of([&] {
      auto history = tollimerra::notary_records::parse_history_tree(text);
      if (!history || history->size() != entries) std::exit(1);
    }));
    library.push_back(seconds_of([&] {
      const auto document = nlohmann::json::parse(text);
      if (document.at("data").size() != entries) std::exit(1);
    }));
  }
  std::printf("%.1f MiB, %zu entries, %d runs\n", static_cast<double>(text.size()) / 1048576.0, entries, runs);
  std::printf("parse_history_response median: %.3f s\n", median(strict));
  std::printf("parse_history_tree median:     %.3f s\n", median(tree));
  std::printf("nlohmann::json::parse median:  %.3f s\n", median(library));
  std::printf("peak resident memory: %.0f MiB with parse_history_response alone, %.0f MiB in all\n", strict_peak_mib,
              peak_resident_mib());
  return 0;
}
