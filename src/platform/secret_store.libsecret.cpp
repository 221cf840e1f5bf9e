#include <libsecret/secret.h>

#include <memory>
#include <utility>

#include "platform/glib_handles.hpp"
#include "platform/secret_store.hpp"

namespace tollimerra {
namespace {

// Owners for the libsecret values this file handles, so that every early
// return releases what was acquired.
struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTable = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Items are matched by `service` and `account` alone: the flag keeps the
// schema's name out of every search, so items written by other tools (such
// as secret-tool, which uses a schema of its own) are found as well.
SecretSchema make_schema() {
  SecretSchema schema{};
  schema.name = "org.tollimerra.GenericPassword";
  schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

const SecretSchema& item_schema() {
  static const SecretSchema schema = make_schema();
  return schema;
}

// D-Bus strings must be valid UTF-8 without NUL bytes; anything else would
// address another item once passed as a C string, or be dropped by libsecret
// with a warning instead of an error.
Status check_name(const char* what, const std::string& name) {
  if (g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr) == FALSE) {
    return failure(std::string("The ") + what + " name is not valid UTF-8 text without NUL characters");
  }
  return {};
}

// The attribute table refers to the entry's strings, which outlive it.
Result<HashTable> attributes_for(const SecretEntry& entry) {
  if (auto checked = check_name("service", entry.service); !checked) return failure(checked.error());
  if (auto checked = check_name("account", entry.account); !checked) return failure(checked.error());
  HashTable table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(entry.account.c_str()));
  return table;
}

Result<glib::Object<SecretService>> connect() {
  glib::ErrorSlot error;
  glib::Object<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
  if (error.failed() || !service) return failure(error.message());
  return service;
}

// Every item that carries both attributes, in any collection, unlocking
// locked ones on the way (which may ask the user).
Result<ItemList> find_items(SecretService* service, const SecretEntry& entry, bool load_secrets) {
  auto attributes = attributes_for(entry);
  if (!attributes) return failure(attributes.error());
  int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  // SecretSearchFlags is a set of bits; the library takes any combination.
  // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange)
  const auto search = static_cast<SecretSearchFlags>(flags);
  glib::ErrorSlot error;
  ItemList items(secret_service_search_sync(service, &item_schema(), attributes->get(), search, nullptr, error.out()));
  if (error.failed()) return failure(error.message());
  return items;
}

class LibsecretSecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> read(const SecretEntry& entry) override {
    auto service = connect();
    if (!service) return failure(service.error());
    auto items = find_items(service->get(), entry, true);
    if (!items) return failure(items.error());
    if (!*items) return std::optional<std::string>();
    // Unlocked items come first; an item that stayed locked has no secret.
    for (GList* node = items->get(); node != nullptr; node = node->next) {
      SecretValuePtr value(secret_item_get_secret(static_cast<SecretItem*>(node->data)));
      if (!value) continue;
      gsize length = 0;
      const gchar* bytes = secret_value_get(value.get(), &length);
      return std::optional<std::string>(std::string(bytes, length));
    }
    return failure("The keychain item is locked");
  }

  Status write(const SecretEntry& entry, const std::string& value) override {
    auto service = connect();
    if (!service) return failure(service.error());
    auto items = find_items(service->get(), entry, false);
    if (!items) return failure(items.error());
    SecretValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));

    // An existing item keeps its identity, whichever schema created it, so
    // that writing never leaves two items answering the same look-up.
    if (*items) {
      for (GList* node = items->get(); node != nullptr; node = node->next) {
        glib::ErrorSlot error;
        if (secret_item_set_secret_sync(static_cast<SecretItem*>(node->data), secret.get(), nullptr, error.out()) ==
            FALSE) {
          return failure(error.message());
        }
      }
      return {};
    }

    auto attributes = attributes_for(entry);
    if (!attributes) return failure(attributes.error());
    const std::string label = "Tollimerra: " + entry.account;
    glib::ErrorSlot error;
    if (secret_service_store_sync(service->get(), &item_schema(), attributes->get(), SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), secret.get(), nullptr, error.out()) == FALSE) {
      return failure(error.message());
    }
    return {};
  }

  Result<bool> remove(const SecretEntry& entry) override {
    auto service = connect();
    if (!service) return failure(service.error());
    auto items = find_items(service->get(), entry, false);
    if (!items) return failure(items.error());
    for (GList* node = items->get(); node != nullptr; node = node->next) {
      glib::ErrorSlot error;
      if (secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, error.out()) == FALSE) {
        return failure(error.message());
      }
    }
    return *items != nullptr;
  }

  Status reach() override {
    auto service = connect();
    if (!service) return failure(service.error());
    return {};
  }
};

}  // namespace

std::unique_ptr<SecretStore> make_platform_secret_store() { return std::make_unique<LibsecretSecretStore>(); }

}  // namespace tollimerra
