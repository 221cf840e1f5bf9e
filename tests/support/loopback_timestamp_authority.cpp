/*
 * Answers time-stamp requests over loopback HTTP by running the openssl tool on each one. The
 * constructor writes the serial file and the configuration, registers the route and only then
 * starts the server. The handler passes the body to answer(), which records it and lets the
 * current fault choose the configuration section, an altered query or a fixed body. One mutex
 * covers the fault, the recorded requests and the scratch files, because the handler runs on the
 * server's threads while the test calls the public methods.
 */
#include "support/loopback_timestamp_authority.hpp"

#include <openssl/evp.h>
#include <openssl/ts.h>

#include <stdexcept>

#include "support/child_process.hpp"

namespace tollimerra::testing {
namespace {

// Both sections share the signer and the serial file and differ only in the digests they accept. A
// SHA-256 query is therefore granted under [honest] and rejected under [refusing], which lists
// sha384 alone.
std::string configuration(const std::filesystem::path& chain, const std::filesystem::path& scratch) {
  const std::string common = "serial = " + (scratch / "serial").string() + "\n" +
                             "crypto_device = builtin\n"
                             "signer_cert = " +
                             (chain / "tsa.pem").string() + "\n" + "certs = " + (chain / "tsa.pem").string() + "\n" +
                             "signer_key = " + (chain / "tsa.key").string() + "\n" +
                             "signer_digest = sha256\n"
                             "default_policy = 1.2.3.4.1\n"
                             "accuracy = secs:1\n"
                             "ordering = yes\n"
                             "tsa_name = yes\n"
                             "ess_cert_id_chain = no\n"
                             "ess_cert_id_alg = sha256\n";
  return "[tsa]\ndefault_tsa = honest\n"
         "[honest]\n" +
         common + "digests = sha256, sha384, sha512\n" + "[refusing]\n" + common + "digests = sha384\n";
}

// The request with its nonce or its imprint changed, so that an honest
// reply to it answers another request than the one sent.
std::string altered_query(const std::string& query, TimestampFault fault) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(query.data());
  // d2i_TS_REQ advances the pointer it is given, hence the separate `cursor`. A query that does
  // not parse is returned unchanged.
  std::unique_ptr<TS_REQ, decltype(&TS_REQ_free)> request(d2i_TS_REQ(nullptr, &cursor, static_cast<long>(query.size())),
                                                          TS_REQ_free);
  if (request == nullptr) return query;
  if (fault == TimestampFault::WrongNonce) {
    std::unique_ptr<ASN1_INTEGER, decltype(&ASN1_INTEGER_free)> nonce(ASN1_INTEGER_new(), ASN1_INTEGER_free);
    ASN1_INTEGER_set_uint64(nonce.get(), 0x1234'5678'9ABC'DEF0U);
    TS_REQ_set_nonce(request.get(), nonce.get());
  } else {
    TS_MSG_IMPRINT* imprint = TS_REQ_get_msg_imprint(request.get());
    // The length matches a SHA-256 digest, and the imprint's algorithm stays as it was sent, so
    // the altered request is still well formed for a SHA-256 query. The setter copies the bytes,
    // so a local array is enough.
    unsigned char other[32] = {};
    TS_MSG_IMPRINT_set_msg(imprint, other, sizeof(other));
  }
  // Starting from null makes i2d_TS_REQ allocate the buffer; it is copied into the string and must
  // then be released with OPENSSL_free.
  unsigned char* encoded = nullptr;
  const int length = i2d_TS_REQ(request.get(), &encoded);
  if (length <= 0) return query;
  std::string altered(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
  OPENSSL_free(encoded);
  return altered;
}

}  // namespace

LoopbackTimestampAuthority::LoopbackTimestampAuthority(std::filesystem::path chain_directory)
    : chain_directory_(std::move(chain_directory)) {
  write_file(scratch_ / "serial", "01\n");
  // Uses the member, since the parameter of nearly the same name has already been moved from.
  write_file(scratch_ / "tsa.cnf", configuration(chain_directory_, scratch_.path()));
  server_.routes.Post("/ts", [this](const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("Content-Type") != "application/timestamp-query") {
      response.status = 415;
      response.set_content("expected application/timestamp-query", "text/plain");
      return;
    }
    // The `this->` is needed: the constant being declared has the method's name and already hides
    // it in its own initialiser.
    const Answer answer = this->answer(request.body);
    response.status = answer.status;
    response.set_content(answer.body, answer.content_type);
  });
  // Started last, when the files and the route exist. `server_` is also the last member declared,
  // so it is destroyed first, and its destructor joins the listening thread while the mutex and
  // the scratch folder still exist.
  server_.start();
}

// Waits for a request in progress, because answer() holds the mutex through the whole openssl run;
// a request is thus answered under one fault from start to end.
void LoopbackTimestampAuthority::set_fault(TimestampFault fault) {
  std::scoped_lock lock(mutex_);
  fault_ = fault;
}

std::vector<std::string> LoopbackTimestampAuthority::requests() const {
  std::scoped_lock lock(mutex_);
  return requests_;
}

LoopbackTimestampAuthority::Answer LoopbackTimestampAuthority::answer(const std::string& query) {
  // One request at a time: the serial file and the scratch files are shared.
  std::scoped_lock lock(mutex_);
  requests_.push_back(query);
  const std::string reply_type = "application/timestamp-reply";
  switch (fault_) {
    case TimestampFault::None:
      return {200, reply_type, openssl_reply(query, "honest")};
    case TimestampFault::Rejection:
      return {200, reply_type, openssl_reply(query, "refusing")};
    case TimestampFault::WrongNonce:
    case TimestampFault::WrongImprint:
      return {200, reply_type, openssl_reply(altered_query(query, fault_), "honest")};
    // The length 7 is passed explicitly because the last byte is zero, and a string built from the
    // literal alone would stop before it.
    case TimestampFault::GrantedWithoutToken:
      // TimeStampResp { PKIStatusInfo { status granted } }, nothing else.
      return {200, reply_type, std::string("\x30\x05\x30\x03\x02\x01\x00", 7)};
    case TimestampFault::Garbage:
      return {200, reply_type, "this is not a timestamp reply"};
    case TimestampFault::ServerError:
      return {500, "text/plain", "the signing module is offline"};
  }
  // Reached only by a value that is none of the enumerators, as each case above returns.
  return {500, "text/plain", "unknown fault"};
}

std::string LoopbackTimestampAuthority::openssl_reply(const std::string& query, const std::string& section) {
  write_file(scratch_ / "query.der", query);
  // Removes the reply of the request before, so that an old file can never be read as the answer
  // to this one.
  std::filesystem::remove(scratch_ / "reply.der");
  const ChildResult result =
      run_child({"openssl", "ts", "-reply", "-config", scratch_.file("tsa.cnf"), "-section", section, "-queryfile",
                 scratch_.file("query.der"), "-out", scratch_.file("reply.der")});
  // The tool's error text becomes the reply's body, still sent with status 200 by the callers, so
  // the reason for a failed run shows up in what the client received.
  if (result.exit_status != 0) return "openssl ts -reply failed: " + result.standard_error;
  return read_file(scratch_ / "reply.der");
}

}  // namespace tollimerra::testing
