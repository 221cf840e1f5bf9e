#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "cli/retry.hpp"
#include "core/result.hpp"
#include "platform/http_client.hpp"

namespace tollimerra {

// Watches the HTTP exchanges of the clients it wraps and keeps what the last
// one says about trying again. The notary client's failures are texts for
// people; the fault beside them comes from here, so the texts stay exactly
// as the commands give them.
class ExchangeObserver : public std::enable_shared_from_this<ExchangeObserver> {
 public:
  explicit ExchangeObserver(std::function<std::chrono::system_clock::time_point()> wall_now);

  // A client that sends through `inner` and reports each exchange here.
  [[nodiscard]] std::unique_ptr<HttpClient> watch(std::unique_ptr<HttpClient> inner);

  // Called before an attempt, so that a failure without any exchange (no
  // key, a file that cannot be read) is not blamed on an earlier one.
  void forget();
  // The last exchange's fault; permanent when there was none.
  [[nodiscard]] Fault last_fault() const;

  // Keeps what one exchange says; the watched clients call it.
  void record(const Result<HttpResponse>& exchange);

  // The failure of an attempt, with the fault of its last exchange.
  template <typename T>
  [[nodiscard]] Attempt<T> judged(Result<T> outcome) const {
    if (outcome) return std::move(*outcome);
    return std::unexpected(AttemptFailure{std::move(outcome.error()), last_fault()});
  }

 private:
  std::function<std::chrono::system_clock::time_point()> wall_now_;
  mutable std::mutex mutex_;
  Fault last_;
};

}  // namespace tollimerra
