#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "platform/file_lock.hpp"
#include "services/credentials/credential_store.hpp"
#include "support/secret_store.memory.hpp"

namespace tollimerra {
namespace {

namespace fs = std::filesystem;
using Op = MemorySecretStore::Operation;

constexpr const char* kMeta = "credentials-meta";
constexpr const char* kLegacy = "credentials";
const std::string kKeyA = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
const std::string kKeyB = "-----BEGIN PRIVATE KEY-----\nBBBB\n-----END PRIVATE KEY-----";

// A folder of its own per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tollimerra-test.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every item of the store, by account name.
std::map<std::string, std::string> items_by_account(const MemorySecretStore& secrets) {
  std::map<std::string, std::string> items;
  for (const auto& [address, value] : secrets.items()) items[address.second] = value;
  return items;
}

class CredentialStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  TempDir temp_;
  fs::path lock_dir_ = temp_.path() / "locks";
  CredentialStore store_{secrets_, lock_dir_};

  void put(const std::string& account, const std::string& value) {
    ASSERT_TRUE(secrets_->write({"tollimerra", account}, value).has_value());
  }
  std::optional<std::string> item(const std::string& account) const {
    auto items = items_by_account(*secrets_);
    auto found = items.find(account);
    if (found == items.end()) return std::nullopt;
    return found->second;
  }
  std::vector<CredentialSummary> list() {
    auto summaries = store_.list_credentials();
    EXPECT_TRUE(summaries.has_value()) << summaries.error();
    return summaries.value_or(std::vector<CredentialSummary>{});
  }
  void add(const std::string& key_id, const std::string& issuer, const std::string& label, const std::string& p8) {
    auto stored = store_.store_credential({key_id, issuer, label}, p8);
    ASSERT_TRUE(stored.has_value()) << stored.error();
  }
};

std::string error_of(const Status& status) { return status ? "(succeeded)" : status.error().text; }
template <typename T>
std::string error_of(const Result<T>& result) {
  return result ? "(succeeded)" : result.error().text;
}

TEST_F(CredentialStoreTest, EmptyKeychainAnswersNothingAndCreatesNothing) {
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(error_of(store_.get_credential("K")), "Credential not found: K");
  EXPECT_EQ(error_of(store_.get_p8_content("K")), ".p8 key not found for: K");
  EXPECT_TRUE(secrets_->items().empty());
  EXPECT_FALSE(fs::exists(lock_dir_));
}

TEST_F(CredentialStoreTest, MigratesLegacyItemOnce) {
  Json legacy = {{"credentials",
                  {{{"key_id", "A"}, {"issuer_id", "I1"}, {"label", "First"}, {"p8_content", kKeyA}},
                   {{"key_id", "B"}, {"issuer_id", "I2"}, {"label", "Second"}, {"p8_content", kKeyB}}}},
                 {"active_key_id", "B"}};
  put(kLegacy, legacy.dump(2));

  EXPECT_EQ(list(), (std::vector<CredentialSummary>{{"A", "I1", "First", false}, {"B", "I2", "Second", true}}));
  EXPECT_EQ(item(kMeta), R"({"credentials":[{"key_id":"A","issuer_id":"I1","label":"First"},)"
                         R"({"key_id":"B","issuer_id":"I2","label":"Second"}],"active_key_id":"B"})");
  EXPECT_EQ(item("credential-p8:A"), kKeyA);
  EXPECT_EQ(item("credential-p8:B"), kKeyB);
  EXPECT_EQ(item(kLegacy), std::nullopt);
  EXPECT_EQ(store_.get_p8_content("B"), kKeyB);
}

TEST_F(CredentialStoreTest, MigrationEdgeCases) {
  struct Case {
    std::string name;
    std::string legacy;
    std::string outcome;  // the metadata written, or the error
    std::string key_a;    // the private key item of A after a migration
  };
  const std::vector<Case> cases = {
      {"no active key", R"({"credentials":[{"key_id":"A","issuer_id":"I","label":"L","p8_content":"p"}]})",
       R"({"credentials":[{"key_id":"A","issuer_id":"I","label":"L"}],"active_key_id":null})", "p"},
      {"key listed twice keeps the first",
       R"({"credentials":[{"key_id":"A","issuer_id":"I","label":"1","p8_content":"p1"},)"
       R"({"key_id":"A","issuer_id":"J","label":"2","p8_content":"p2"}],"active_key_id":"A"})",
       R"({"credentials":[{"key_id":"A","issuer_id":"I","label":"1"}],"active_key_id":"A"})", "p1"},
      {"no credentials", R"({"active_key_id":"A"})",
       "Failed to parse legacy credential store: [json.exception.out_of_range.403] key 'credentials' not found", ""},
      {"entry without private key", R"({"credentials":[{"key_id":"A","issuer_id":"I","label":"L"}]})",
       "Failed to parse legacy credential store: [json.exception.out_of_range.403] key 'p8_content' not found", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto secrets = std::make_shared<MemorySecretStore>();
    ASSERT_TRUE(secrets->write(CredentialStore::legacy_entry(), c.legacy).has_value());
    CredentialStore store(secrets, lock_dir_);
    auto loaded = store.load_store();
    auto items = items_by_account(*secrets);
    if (loaded) {
      EXPECT_EQ(items[kMeta], c.outcome);
      EXPECT_EQ(items["credential-p8:A"], c.key_a);
      EXPECT_FALSE(items.contains(kLegacy));
    } else {
      EXPECT_EQ(loaded.error().text, c.outcome);
      EXPECT_EQ(items.size(), 1U) << "nothing may be written";
    }
  }
}

TEST_F(CredentialStoreTest, LegacySyntaxErrorNeverQuotesThePrivateKey) {
  // A raw line break inside the string makes the reader stop in the key text.
  put(kLegacy, R"({"credentials":[{"key_id":"A","issuer_id":"I","label":"L","p8_content":"-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49"}]})");
  auto loaded = store_.load_store();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(
      loaded.error().text.starts_with("Failed to parse legacy credential store: [json.exception.parse_error.101]"))
      << loaded.error();
  EXPECT_EQ(loaded.error().text.find("PRIVATE"), std::string::npos) << loaded.error().text;
  EXPECT_EQ(loaded.error().text.find("MIGH"), std::string::npos) << loaded.error().text;
}

TEST_F(CredentialStoreTest, InterruptedMigrationRunsAgainFromTheStart) {
  put(kLegacy, R"({"credentials":[{"key_id":"A","issuer_id":"I","label":"L","p8_content":"pa"},)"
               R"({"key_id":"B","issuer_id":"I","label":"L","p8_content":"pb"}],"active_key_id":"A"})");
  for (const char* account : {"credential-p8:B", kMeta}) {
    SCOPED_TRACE(account);
    secrets_->fail(Op::Write, account, "interrupted");
    EXPECT_EQ(error_of(store_.list_credentials()), "Keyring error: interrupted");
    EXPECT_EQ(item(kMeta), std::nullopt);
    EXPECT_TRUE(item(kLegacy).has_value());
    secrets_->clear_failures();
  }
  EXPECT_EQ(list().size(), 2U);
  EXPECT_EQ(item("credential-p8:A"), "pa");
  EXPECT_EQ(item("credential-p8:B"), "pb");
  EXPECT_EQ(item(kLegacy), std::nullopt);
}

TEST_F(CredentialStoreTest, FailedLegacyDeletionLeavesLegacyItemUnreadAfterwards) {
  put(kLegacy, R"({"credentials":[{"key_id":"A","issuer_id":"I","label":"L","p8_content":"pa"}]})");
  secrets_->fail(Op::Remove, kLegacy, "locked");
  EXPECT_EQ(error_of(store_.load_store()), "Keyring error: locked");
  secrets_->clear_failures();
  put(kLegacy, "no longer JSON");
  EXPECT_EQ(list(), (std::vector<CredentialSummary>{{"A", "I", "L", false}}));
  EXPECT_EQ(item(kLegacy), "no longer JSON");
}

TEST_F(CredentialStoreTest, ReadsMetadataDocuments) {
  struct Case {
    std::string name;
    std::string document;
    std::string outcome;  // the listing as JSON, or the error
  };
  const std::vector<Case> cases = {
      {"unknown keys ignored, active optional",
       R"({"credentials":[{"key_id":"A","issuer_id":"I","label":"L","x":1}],"other":true})",
       R"([{"key_id":"A","issuer_id":"I","label":"L","is_active":false}])"},
      {"active key not listed", R"({"credentials":[{"key_id":"A","issuer_id":"I","label":"L"}],"active_key_id":"Z"})",
       R"([{"key_id":"A","issuer_id":"I","label":"L","is_active":false}])"},
      {"null active key", R"({"credentials":[{"key_id":"A","issuer_id":"I","label":"L"}],"active_key_id":null})",
       R"([{"key_id":"A","issuer_id":"I","label":"L","is_active":false}])"},
      {"no credentials", R"({"active_key_id":null})",
       "Failed to parse credential store: [json.exception.out_of_range.403] key 'credentials' not found"},
      {"entry without issuer", R"({"credentials":[{"key_id":"A","label":"L"}]})",
       "Failed to parse credential store: [json.exception.out_of_range.403] key 'issuer_id' not found"},
      {"credentials not a list", R"({"credentials":{}})",
       "Failed to parse credential store: [json.exception.type_error.302] type must be array, but is object"},
      {"active key a number", R"({"credentials":[],"active_key_id":7})",
       "Failed to parse credential store: [json.exception.type_error.302] type must be string, but is number"},
      {"not JSON", "{",
       "Failed to parse credential store: [json.exception.parse_error.101] parse error at line 1, column 2: syntax "
       "error while parsing object key - unexpected end of input; expected string literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(kMeta, c.document);
    auto summaries = store_.list_credentials();
    EXPECT_EQ(summaries ? Json(*summaries).dump() : summaries.error().text, c.outcome);
  }
}

TEST_F(CredentialStoreTest, DamagedDocumentIsReportedAndNeverOverwritten) {
  const std::string damaged = R"({"credentials":[{"key_id":"A"}]})";
  put(kMeta, damaged);
  put(kLegacy, R"({"credentials":[]})");
  const std::string expected =
      "Failed to parse credential store: [json.exception.out_of_range.403] key 'issuer_id' not found";
  EXPECT_EQ(error_of(store_.store_credential({"B", "I", "L"}, "pb")), expected);
  EXPECT_EQ(error_of(store_.set_active("A")), expected);
  EXPECT_EQ(error_of(store_.delete_credential("A")), expected);
  EXPECT_EQ(error_of(store_.get_credential("A")), expected);
  EXPECT_EQ(error_of(store_.get_p8_content("A")), expected);
  EXPECT_EQ(item(kMeta), damaged);
  EXPECT_EQ(items_by_account(*secrets_).size(), 2U) << "nothing else may be written";
}

TEST_F(CredentialStoreTest, StoresInOrderAndUpdatesInPlace) {
  add("A", "I1", "First", kKeyA);
  EXPECT_EQ(list(), (std::vector<CredentialSummary>{{"A", "I1", "First", false}})) << "a new key is never active";
  add("B", "I2", "Second", kKeyB);
  add("C", "I3", "Third", "pc");
  ASSERT_TRUE(store_.set_active("B").has_value());
  add("B", "I9", "Renamed", "new key");

  EXPECT_EQ(item(kMeta), R"({"credentials":[{"key_id":"A","issuer_id":"I1","label":"First"},)"
                         R"({"key_id":"B","issuer_id":"I9","label":"Renamed"},)"
                         R"({"key_id":"C","issuer_id":"I3","label":"Third"}],"active_key_id":"B"})");
  EXPECT_EQ(store_.get_p8_content("B"), "new key");
  EXPECT_EQ(store_.get_p8_content("A"), kKeyA);
  EXPECT_EQ(store_.get_credential("B"), (Credential{"B", "I9", "Renamed"}));
}

TEST_F(CredentialStoreTest, ActiveKeyRules) {
  add("A", "I", "L", "pa");
  add("B", "I", "L", "pb");
  ASSERT_TRUE(store_.set_active("A").has_value());
  ASSERT_TRUE(store_.set_active("A").has_value()) << "setting the active key again succeeds";
  EXPECT_EQ(error_of(store_.set_active("Z")), "Credential not found: Z");
  EXPECT_EQ(list()[0].is_active, true);

  const auto before = item(kMeta);
  ASSERT_TRUE(store_.delete_credential("Z").has_value()) << "an unknown key is not an error";
  EXPECT_EQ(item(kMeta), before);

  ASSERT_TRUE(store_.delete_credential("A").has_value());
  EXPECT_EQ(list(), (std::vector<CredentialSummary>{{"B", "I", "L", false}}));
  EXPECT_EQ(item("credential-p8:A"), std::nullopt);
  EXPECT_EQ(item(kMeta), R"({"credentials":[{"key_id":"B","issuer_id":"I","label":"L"}],"active_key_id":null})");
}

TEST_F(CredentialStoreTest, DeletingFromEmptyKeychainCreatesTheDocument) {
  ASSERT_TRUE(store_.delete_credential("Z").has_value());
  EXPECT_EQ(item(kMeta), R"({"credentials":[],"active_key_id":null})");
}

TEST_F(CredentialStoreTest, KeyIdentifiersAreCaseSensitive) {
  add("abc", "I", "lower", "p-lower");
  add("ABC", "I", "upper", "p-upper");
  ASSERT_TRUE(store_.set_active("ABC").has_value());
  ASSERT_TRUE(store_.delete_credential("abc").has_value());
  EXPECT_EQ(list(), (std::vector<CredentialSummary>{{"ABC", "I", "upper", true}}));
  EXPECT_EQ(store_.get_p8_content("ABC"), "p-upper");
  EXPECT_EQ(error_of(store_.get_p8_content("abc")), ".p8 key not found for: abc");
}

TEST_F(CredentialStoreTest, KeychainFailuresAndWhatSurvivesThem) {
  const std::string meta = R"({"credentials":[{"key_id":"A","issuer_id":"I","label":"L"}],"active_key_id":null})";
  using Call = std::function<std::string(CredentialStore&)>;
  const Call add_b = [](CredentialStore& s) { return error_of(s.store_credential({"B", "I", "L"}, "pb")); };
  struct Case {
    std::string name;
    Op operation;
    std::string account;
    Call call;
    std::map<std::string, std::string> items_after;  // every item that exists afterwards
  };
  const std::map<std::string, std::string> unchanged = {{kMeta, meta}, {"credential-p8:A", "pa"}};
  const std::vector<Case> cases = {
      {"list", Op::Read, kMeta, [](auto& s) { return error_of(s.list_credentials()); }, unchanged},
      {"get", Op::Read, kMeta, [](auto& s) { return error_of(s.get_credential("A")); }, unchanged},
      {"read private key", Op::Read, "credential-p8:A", [](auto& s) { return error_of(s.get_p8_content("A")); },
       unchanged},
      {"store, reading the document", Op::Read, kMeta, add_b, unchanged},
      {"store, writing the private key", Op::Write, "credential-p8:B", add_b, unchanged},
      {"store, writing the document keeps the new private key",
       Op::Write,
       kMeta,
       add_b,
       {{kMeta, meta}, {"credential-p8:A", "pa"}, {"credential-p8:B", "pb"}}},
      {"set active", Op::Write, kMeta, [](auto& s) { return error_of(s.set_active("A")); }, unchanged},
      {"delete, removing the private key keeps both", Op::Remove, "credential-p8:A",
       [](auto& s) { return error_of(s.delete_credential("A")); }, unchanged},
      {"delete, writing the document",
       Op::Write,
       kMeta,
       [](auto& s) { return error_of(s.delete_credential("A")); },
       {{kMeta, meta}}},
      {"delete entry", Op::Remove, "credential-p8:A",
       [](auto& s) { return error_of(s.delete_entry_if_exists(CredentialStore::p8_entry("A"))); }, unchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto secrets = std::make_shared<MemorySecretStore>();
    CredentialStore store(secrets, lock_dir_);
    ASSERT_TRUE(secrets->write(CredentialStore::metadata_entry(), meta).has_value());
    ASSERT_TRUE(secrets->write(CredentialStore::p8_entry("A"), "pa").has_value());
    secrets->fail(c.operation, c.account, "the keyring said no");
    EXPECT_EQ(c.call(store), "Keyring error: the keyring said no");
    EXPECT_EQ(items_by_account(*secrets), c.items_after);
  }
  ASSERT_TRUE(store_.delete_entry_if_exists({"tollimerra", "never-stored"}).has_value());
}

TEST_F(CredentialStoreTest, UnserialisableChangeIsReportedAndNotWritten) {
  add("A", "I", "L", "pa");
  const auto meta = item(kMeta);
  EXPECT_EQ(
      error_of(store_.store_credential({"B", "I", "\xff"}, "pb")),
      "Failed to serialize credential store: [json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF");
  EXPECT_EQ(item(kMeta), meta);
}

TEST(CredentialJson, RecordsHaveExactlyTheirKeysInOrder) {
  EXPECT_EQ(Json(Credential{"K", "I", "L"}).dump(), R"({"key_id":"K","issuer_id":"I","label":"L"})");
  EXPECT_EQ(Json(std::vector<CredentialSummary>{{"K", "I", "L", true}}).dump(),
            R"([{"key_id":"K","issuer_id":"I","label":"L","is_active":true}])");
}

// Widens the gap between reading the document and writing it back, so that
// changes made without the lock would overwrite each other.
class SlowSecretStore final : public SecretStore {
 public:
  explicit SlowSecretStore(std::shared_ptr<SecretStore> inner) : inner_(std::move(inner)) {}
  Result<std::optional<std::string>> read(const SecretEntry& entry) override {
    auto value = inner_->read(entry);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return value;
  }
  Status write(const SecretEntry& entry, const std::string& value) override { return inner_->write(entry, value); }
  Result<bool> remove(const SecretEntry& entry) override { return inner_->remove(entry); }
  Status reach() override { return inner_->reach(); }

 private:
  std::shared_ptr<SecretStore> inner_;
};

TEST_F(CredentialStoreTest, ConcurrentChangesAreNotLost) {
  auto slow = std::make_shared<SlowSecretStore>(secrets_);
  // Two stores on one lock folder, as two command tasks would build them.
  CredentialStore first(slow, lock_dir_);
  CredentialStore second(slow, lock_dir_);
  constexpr std::size_t kThreads = 6;
  constexpr std::size_t kKeys = 8;
  std::vector<std::string> expected;
  std::vector<std::string> failures(kThreads);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        CredentialStore& store = t % 2 == 0 ? first : second;
        for (std::size_t k = 0; k < kKeys; ++k) {
          const std::string id = std::to_string(t) + "-" + std::to_string(k);
          if (auto added = store.store_credential({id, "I", "L"}, "p" + id); !added) failures[t] += added.error().text;
          if (k % 2 == 1) {
            if (auto deleted = store.delete_credential(id); !deleted) failures[t] += deleted.error().text;
          }
        }
      });
      for (std::size_t k = 0; k < kKeys; k += 2) expected.push_back(std::to_string(t) + "-" + std::to_string(k));
    }
  }
  EXPECT_EQ(failures, std::vector<std::string>(kThreads));
  std::vector<std::string> listed;
  for (const auto& summary : list()) listed.push_back(summary.key_id);
  std::ranges::sort(listed);
  EXPECT_EQ(listed, expected);
  for (const auto& id : listed) EXPECT_EQ(item("credential-p8:" + id), "p" + id);
}

TEST_F(CredentialStoreTest, LockFolderIsPrivateAndLinksAreRefused) {
  add("A", "I", "L", "pa");
  struct stat status {};
  ASSERT_EQ(::stat(lock_dir_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700U);

  const fs::path linked_dir = temp_.path() / "linked";
  fs::create_directory(linked_dir);
  fs::permissions(linked_dir, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_symlink(temp_.path() / "target", linked_dir / "credentials.lock");
  const fs::path open_dir = temp_.path() / "open";
  fs::create_directory(open_dir);
  fs::permissions(open_dir, fs::perms::all, fs::perm_options::replace);
  const fs::path file = temp_.path() / "file";
  std::ofstream(file).put('x');

  const std::vector<std::pair<fs::path, std::string>> cases = {
      {linked_dir, "Keyring error: cannot open the lock file " + (linked_dir / "credentials.lock").string() +
                       ": Too many levels of symbolic links"},
      {open_dir, "Keyring error: the lock folder " + open_dir.string() + " is not private to this user"},
      {file / "locks",
       "Keyring error: cannot create the lock folder " + (file / "locks").string() + ": Not a directory"},
  };
  for (const auto& [dir, message] : cases) {
    CredentialStore store(secrets_, dir);
    EXPECT_EQ(error_of(store.store_credential({"B", "I", "L"}, "pb")), message);
  }
  EXPECT_FALSE(fs::exists(temp_.path() / "target"));
  EXPECT_EQ(item("credential-p8:B"), std::nullopt);
}

TEST(DefaultLockDirectory, FollowsTheBaseDirectorySettings) {
  struct Case {
    const char* runtime;
    const char* cache;
    const char* home;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/run/user/7", "/c", "/h", "/run/user/7/tollimerra"},
      {nullptr, "/c", "/h", "/c/tollimerra"},
      {"relative", "", "/h", "/h/.cache/tollimerra"},
      {nullptr, nullptr, nullptr, "(none)"},
  };
  const std::vector<const char*> names = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  auto set = [](const char* name, const char* value) {
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  };
  for (const auto& c : cases) {
    set(names[0], c.runtime);
    set(names[1], c.cache);
    set(names[2], c.home);
    auto directory = default_lock_directory();
    EXPECT_EQ(directory ? directory->string() : "(none)", c.expected);
  }
  for (std::size_t i = 0; i < names.size(); ++i) set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
}

}  // namespace
}  // namespace tollimerra
