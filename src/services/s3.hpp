#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "core/result.hpp"
#include "core/settings.hpp"
#include "models/submission.hpp"
#include "platform/http_client.hpp"

namespace tollimerra {

// Places the submission's file in the bucket the notary service named, with
// one PUT signed by AWS Signature Version 4 and the service's temporary
// credentials. The body is streamed from the open file.
class S3Uploader {
 public:
  // The time the request is signed for.
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  S3Uploader(Endpoints endpoints, HttpClientFactory http, std::chrono::milliseconds timeout, Clock clock);

  [[nodiscard]] Status upload_to_s3(const std::filesystem::path& file, const SubmitResponse& submission) const;

 private:
  Endpoints endpoints_;
  HttpClientFactory http_;
  std::chrono::milliseconds timeout_;
  Clock clock_;
};

}  // namespace tollimerra
