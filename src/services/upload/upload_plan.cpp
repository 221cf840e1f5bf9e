/*
 * Works out how a file is divided into parts, with sizes rounded up throughout.
 */
#include "services/upload/upload_plan.hpp"

#include <algorithm>

namespace tollimerra::s3 {

std::uint64_t PartPlan::length_of(std::uint64_t part_number) const {
  const std::uint64_t offset = offset_of(part_number);
  // Expects a number from 1 to part_count; beyond that the unsigned subtraction can wrap.
  return std::min(part_size, file_size - offset);
}

std::optional<PartPlan> plan_parts(std::uint64_t file_size) {
  if (file_size < multipart_threshold) return std::nullopt;
  // The smallest whole-mebibyte size that keeps the count within the limit.
  const std::uint64_t needed = (file_size + maximum_part_count - 1) / maximum_part_count;
  // For 200 GiB, 20.48 MiB are needed, rounded to 21 MiB: 9,753 parts, the last of 8 MiB.
  const std::uint64_t rounded = (needed + mebibyte - 1) / mebibyte * mebibyte;
  const std::uint64_t part_size = std::max(minimum_part_size, rounded);
  return PartPlan{
      .part_size = part_size,
      .part_count = (file_size + part_size - 1) / part_size,
      .file_size = file_size,
  };
}

}  // namespace tollimerra::s3
