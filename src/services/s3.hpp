#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "core/result.hpp"
#include "core/settings.hpp"
#include "models/submission.hpp"

namespace tollimerra {

// Places the submission's file in the bucket the notary service named, with
// one PUT signed by AWS Signature Version 4 and the service's temporary
// credentials. The body is streamed from the open file.
class S3Uploader {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr std::chrono::milliseconds default_timeout{600'000};

  explicit S3Uploader(
      Endpoints endpoints, std::chrono::milliseconds timeout = default_timeout,
      Clock clock = [] { return std::chrono::system_clock::now(); });

  [[nodiscard]] Status upload_to_s3(const std::filesystem::path& file, const SubmitResponse& submission) const;

 private:
  Endpoints endpoints_;
  std::chrono::milliseconds timeout_;
  Clock clock_;
};

}  // namespace tollimerra
