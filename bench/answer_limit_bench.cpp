// What an answer that never ends costs the notary client: a loopback server
// streams "[" without end to a status request (32 MiB limit) and to a
// history request (64 MiB limit); the program prints, for each, the time
// until the client gives up, its text and the process's peak resident
// memory after it. Before the limit, the same answer grew the memory until
// the request's time-out.
//
//   answer_limit_bench [TIMEOUT_SECONDS (120)]
#include <httplib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "services/notary/notary_client.hpp"

namespace {

double peak_resident_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int timeout_seconds = argc > 1 ? std::stoi(argv[1]) : 120;
  httplib::Server server;
  const std::string piece(64 * 1024, '[');
  const auto endless = [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/json", [&](std::size_t, httplib::DataSink& sink) {
      return sink.write(piece.data(), piece.size());
    });
  };
  server.Get("/notary/v2/submissions", endless);
  server.Get("/notary/v2/submissions/endless", endless);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  tollimerra::Endpoints endpoints;
  endpoints.notary_base_url = "http://127.0.0.1:" + std::to_string(port) + "/notary/v2";
  tollimerra::NotaryClient client(endpoints, tollimerra::make_http_client, std::chrono::seconds(timeout_seconds));
  std::printf("peak resident memory at start: %.0f MiB\n", peak_resident_mib());
  const auto measure = [&](const char* label, const auto& request) {
    const auto start = std::chrono::steady_clock::now();
    const std::string text = request();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %.2f s, peak resident memory %.0f MiB: %s\n", label, seconds, peak_resident_mib(), text.c_str());
  };
  measure("status", [&] {
    auto status = client.get_status("token", "endless");
    return status ? std::string("answered") : status.error().text;
  });
  measure("history", [&] {
    auto history = client.get_history("token");
    return history ? std::string("answered") : history.error().text;
  });
  server.stop();
  listener.join();
  return 0;
}
