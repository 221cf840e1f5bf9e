/*
 * Wraps an HTTP client so that each exchange sent through it is also classified for retrying, with
 * the newest verdict kept under a mutex for a later caller to read.
 */
#include "cli/exchange_observer.hpp"

namespace tollimerra {
namespace {

class WatchedClient final : public HttpClient {
 public:
  WatchedClient(std::unique_ptr<HttpClient> inner, std::shared_ptr<ExchangeObserver> observer)
      : inner_(std::move(inner)), observer_(std::move(observer)) {}

  Result<HttpResponse> send(const HttpRequest& request) override {
    Result<HttpResponse> exchange = inner_->send(request);
    observer_->record(exchange);
    return exchange;
  }

 private:
  std::unique_ptr<HttpClient> inner_;
  std::shared_ptr<ExchangeObserver> observer_;
};

}  // namespace

ExchangeObserver::ExchangeObserver(std::function<std::chrono::system_clock::time_point()> wall_now)
    : wall_now_(std::move(wall_now)) {}

std::unique_ptr<HttpClient> ExchangeObserver::watch(std::unique_ptr<HttpClient> inner) {
  // shared_from_this() needs this observer to be owned by a shared_ptr already and throws
  // std::bad_weak_ptr otherwise; the client then keeps it alive.
  return std::make_unique<WatchedClient>(std::move(inner), shared_from_this());
}

void ExchangeObserver::forget() {
  std::scoped_lock lock(mutex_);
  last_ = Fault{};
}

Fault ExchangeObserver::last_fault() const {
  std::scoped_lock lock(mutex_);
  return last_;
}

void ExchangeObserver::record(const Result<HttpResponse>& exchange) {
  // Classified before locking, so the clock callback does not run under the mutex.
  Fault fault = classify_exchange(exchange, wall_now_());
  std::scoped_lock lock(mutex_);
  last_ = fault;
}

}  // namespace tollimerra
