/*
 * Checks how get_active_token picks a key, mints a token with it and words its failures. Each test
 * fills a credential store that sits on an in-memory secret store, then plants failures or edits
 * entries directly in the latter to bring about one situation. A planted read failure also serves
 * as proof that an entry is not read, because reading it would change the result.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "services/credentials/auth.hpp"
#include "support/secret_store.memory.hpp"
#include "support/temp_directory.hpp"
#include "support/test_keys.hpp"

namespace tollimerra {
namespace {

// store_ is built on secrets_ and the lock directory, so both are declared before it. Sharing
// secrets_ lets a test change what the store finds without going through the store.
class ActiveTokenTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  testing::TempDirectory lock_directory_;
  CredentialStore store_{secrets_, lock_directory_.path()};
  std::string p8_ = testing::pkcs8_pem(testing::generate_key(testing::KeyKind::P256));
};

TEST_F(ActiveTokenTest, WithoutAnActiveKeyNoPrivateKeyIsRead) {
  // The key is stored but not made active, so the request must fail before the private key is
  // touched.
  ASSERT_TRUE(store_.store_credential({"K1", "issuer", "label"}, p8_));
  // A read of the private key would now fail loudly.
  secrets_->fail(MemorySecretStore::Operation::Read, "credential-p8:K1", "must not be read");
  EXPECT_EQ(get_active_token(store_).error().text,
            "No active credential. Please set an active API key first, or name one with TOLLIMERRA_API_KEY (the .p8 "
            "file's path), TOLLIMERRA_API_KEY_ID and TOLLIMERRA_API_ISSUER.");
}

// A keychain that cannot be reached at all is told apart from one that
// fails: only the first is answered with the ways to give a key, the
// keychain's reason kept.
TEST_F(ActiveTokenTest, AnUnreachableKeychainNamesTheKeyVariables) {
  ASSERT_TRUE(store_.store_credential({"K1", "issuer", "label"}, p8_));
  ASSERT_TRUE(store_.set_active("K1"));
  // Fails the credential list, not the private key, so the lookup stops at its first step. The
  // store's own text arrives with "Keyring error: " in front.
  secrets_->fail(MemorySecretStore::Operation::Read, "credentials-meta", "The keychain item is locked");
  EXPECT_EQ(get_active_token(store_).error().text, "Keyring error: The keychain item is locked");

  // The read failure planted above is still in force, so this also shows that being unreachable
  // takes precedence over it.
  secrets_->make_unreachable("Cannot autolaunch D-Bus without X11 $DISPLAY");
  EXPECT_EQ(get_active_token(store_).error().text,
            "No API key: name one with TOLLIMERRA_API_KEY (the .p8 file's path), TOLLIMERRA_API_KEY_ID and "
            "TOLLIMERRA_API_ISSUER, or add one to the keychain (the keychain could not be reached: Cannot autolaunch "
            "D-Bus without X11 $DISPLAY)");

  // Lifts both conditions; the stored key and the active choice are still there, so a token can be
  // minted again.
  secrets_->clear_failures();
  EXPECT_TRUE(get_active_token(store_).has_value());
}

TEST_F(ActiveTokenTest, MintsForTheActiveKeyOrPassesTheStoresTextOn) {
  ASSERT_TRUE(store_.store_credential({"K1", "issuer", "label"}, p8_));
  ASSERT_TRUE(store_.set_active("K1"));
  auto token = get_active_token(store_);
  ASSERT_TRUE(token.has_value()) << token.error();
  // The header is the part of the token before the first dot. It is compared as exact text, so the
  // order of its members counts, and kid must be the identifier of the active key.
  const std::string header = testing::base64url_decode_text(token->substr(0, token->find('.')));
  EXPECT_EQ(header, R"({"typ":"JWT","alg":"ES256","kid":"K1"})");

  // Removed behind the store's back, so the list still names K1 as active while its private key is
  // gone.
  ASSERT_TRUE(secrets_->remove(CredentialStore::p8_entry("K1")));
  EXPECT_EQ(get_active_token(store_).error().text, ".p8 key not found for: K1");

  // An active identifier that names no listed key.
  ASSERT_TRUE(secrets_->write(CredentialStore::metadata_entry(), R"({"credentials":[],"active_key_id":"gone"})"));
  EXPECT_EQ(get_active_token(store_).error().text, "Credential not found: gone");
}

TEST_F(ActiveTokenTest, AKeyFromTheEnvironmentIsTheActiveKeyAndTheKeychainIsNotRead) {
  ASSERT_TRUE(store_.store_credential({"K1", "issuer", "label"}, p8_));
  ASSERT_TRUE(store_.set_active("K1"));
  // K1 is stored and active, so it would be used if the environment did not come first; a read of
  // one of these accounts would fail the minting below.
  for (const char* account : {"credentials-meta", "credentials", "credential-p8:K1"}) {
    secrets_->fail(MemorySecretStore::Operation::Read, account, "the keychain must not be read");
  }
  const auto key_file = lock_directory_ / "AuthKey_ENV1.p8";
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // token is requested.
  std::ofstream(key_file) << testing::pkcs8_pem(testing::generate_key(testing::KeyKind::P256));
  store_.use_environment_key(EnvironmentKey{.key_file = key_file, .key_id = "ENV1", .issuer_id = "env-issuer"});

  auto token = get_active_token(store_);
  ASSERT_TRUE(token.has_value()) << token.error();
  const std::string header = testing::base64url_decode_text(token->substr(0, token->find('.')));
  EXPECT_EQ(header, R"({"typ":"JWT","alg":"ES256","kid":"ENV1"})");
  // The claims lie between the first and the last dot of header.claims.signature, so the length is
  // the position of the last dot minus the start.
  const std::size_t claims_start = token->find('.') + 1;
  const std::string claims =
      testing::base64url_decode_text(token->substr(claims_start, token->rfind('.') - claims_start));
  // The issuer must come from the environment key as well, not from the stored credential, whose
  // issuer is "issuer".
  EXPECT_NE(claims.find(R"("iss":"env-issuer")"), std::string::npos) << claims;
}

}  // namespace
}  // namespace tollimerra
