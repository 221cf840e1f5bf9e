#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// How a file of a given size goes to the bucket: one PUT below the
// multipart threshold, else parts of one fixed size (the last one shorter).
namespace tollimerra::s3 {

inline constexpr std::uint64_t mebibyte = 1024ULL * 1024ULL;
inline constexpr std::uint64_t gibibyte = 1024ULL * mebibyte;

// Files of this size and more go in parts.
inline constexpr std::uint64_t multipart_threshold = 100 * mebibyte;
// The smallest part this program sends; parts grow beyond it only when the
// file would otherwise need more parts than the storage allows.
inline constexpr std::uint64_t minimum_part_size = 16 * mebibyte;
inline constexpr std::uint64_t maximum_part_count = 10'000;
// The storage's limit for one PUT, and so for the single-PUT fallback.
inline constexpr std::uint64_t maximum_single_put_size = 5 * gibibyte;
// Parts sent at the same time, each over a connection of its own.
inline constexpr std::size_t maximum_parts_in_flight = 4;

struct PartPlan {
  std::uint64_t part_size = 0;
  std::uint64_t part_count = 0;
  std::uint64_t file_size = 0;

  // Part numbers start at 1, as the storage counts them.
  [[nodiscard]] std::uint64_t offset_of(std::uint64_t part_number) const { return (part_number - 1) * part_size; }
  [[nodiscard]] std::uint64_t length_of(std::uint64_t part_number) const;
};

// The parts for a file of `file_size` bytes, or nothing when it goes as one
// PUT. Part sizes are whole mebibytes.
[[nodiscard]] std::optional<PartPlan> plan_parts(std::uint64_t file_size);

}  // namespace tollimerra::s3
