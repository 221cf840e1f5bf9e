#pragma once

#include <chrono>
#include <memory>

#include "core/clock.hpp"
#include "core/interruption_cleanup.hpp"
#include "core/settings.hpp"
#include "platform/http_client.hpp"
#include "services/notary/notary_client.hpp"
#include "services/upload/s3_uploader.hpp"

namespace tollimerra {

// What reaching the notary service and its bucket takes. A command makes one
// notary client from it and sends all its requests through that client.
struct NotaryAccess {
  Endpoints endpoints;
  HttpClientFactory http;
  ServiceTimeouts timeouts;
  // The time uploads are signed for, and the pause before a request that
  // failed for a passing reason is sent again.
  Clock clock;
  // Where work that must be undone should the process be interrupted is
  // registered while it runs (an upload in parts registers its abort);
  // none where nobody cleans up on interruption (the window, `serve`).
  std::shared_ptr<InterruptionCleanup> interruption_cleanup;
  // Where submissions and their statuses are recorded; none in tests that
  // do not look at it.
  std::shared_ptr<history::SubmissionJournal> journal;

  [[nodiscard]] NotaryClient client() const { return NotaryClient(endpoints, http, timeouts.notary, journal); }
  [[nodiscard]] S3Uploader uploader() const {
    return S3Uploader(endpoints, http, timeouts.upload, clock, interruption_cleanup);
  }
};

}  // namespace tollimerra
