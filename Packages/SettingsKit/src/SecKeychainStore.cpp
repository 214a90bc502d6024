// Keyring items through libsecret. Every call is a D-Bus round trip; none of them may prompt.
#include "SettingsKit/SecKeychainStore.hpp"

#include "SettingsKit/SettingsError.hpp"

#include <memory>

// For the item paths of a search and the secret behind a path (part of libsecret since 0.18,
// still marked unstable): they spare a read the round trips of an object per found item.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

namespace sayvelo {
namespace {

// The schema name is not matched, so items that other tools stored under the same service and
// account (for example with secret-tool) are found too.
const SecretSchema *schema()
{
    // Built once, so the returned pointer stays valid for the whole run. The entry with a null
    // name ends the attribute list. "access-group" has to be declared although attributes() adds
    // it only at times, because libsecret checks a table against its schema.
    static const SecretSchema kSchema = {
        "ai.sayvelo.Setting",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &kSchema;
}

// The deleters from here on tie each GLib or libsecret result to a unique_ptr, so it is also
// released when fail() throws. unique_ptr skips the deleter for null.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
// Frees the nodes and drops the reference on each item, so an item taken from the list is valid
// only while the ItemList lives.
struct ItemListFree {
    void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
};
// Frees the strings as well as the array that holds them.
struct StrvFree {
    void operator()(gchar **strings) const { g_strfreev(strings); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectUnref>;
using ItemPtr = std::unique_ptr<SecretItem, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;
using PathList = std::unique_ptr<gchar *, StrvFree>;

// Owns the GError a call may leave behind and frees it at the end of the scope, also during an
// exception. GLib expects the pointer to be null when a call starts, so use a new holder, or one
// that is still empty, for each call.
class ErrorHolder {
public:
    ~ErrorHolder()
    {
        if (m_error != nullptr) {
            g_error_free(m_error);
        }
    }
    GError **out() { return &m_error; }
    const GError *get() const { return m_error; }
    explicit operator bool() const { return m_error != nullptr; }

private:
    GError *m_error = nullptr;
};

// Reduces a GLib error to the status a caller gets: not available, locked or internal. Codes are
// unique only within their domain, so the domain is compared first.
std::int32_t statusFor(const GError *error)
{
    if (error->domain == G_IO_ERROR) {
        return SettingsError::kStatusNotAvailable;
    }
    if (error->domain == G_DBUS_ERROR) {
        // These codes mean that the bus or the service is absent, went away or could not be
        // started. Other bus errors, such as a refused call, come from a bus that did answer and
        // count as internal.
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            return SettingsError::kStatusNotAvailable;
        default:
            return SettingsError::kStatusInternal;
        }
    }
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        return SettingsError::kStatusLocked;
    }
    return SettingsError::kStatusInternal;
}

} // namespace

// One operation on one setting: it builds the lookup attributes from the store and the name, and
// turns each failure into a log line and an exception. It keeps a reference and two views, so it
// must not outlive the store or the strings passed in.
class SecKeychainCall {
public:
    SecKeychainCall(const SecKeychainStore &store, std::string_view operation,
                    std::string_view name)
        : m_store(store), m_operation(operation), m_name(name)
    {
    }

    // The detail goes to the log only; the exception carries just the status.
    [[noreturn]] void fail(std::int32_t status, std::string_view detail) const
    {
        m_store.m_log->warn("keyring.failed op={} name={} status={} detail=\"{}\"", m_operation,
                            m_name, status, detail);
        throw SettingsError::keychainFailure(status);
    }
    // The message is logged before the throw unwinds the ErrorHolder that owns it.
    [[noreturn]] void fail(const GError *error) const { fail(statusFor(error), error->message); }

    // Returns a service that is never null: a null result without an error is reported as not
    // available. The session is opened here because secrets travel through it.
    ServicePtr service() const
    {
        ErrorHolder error;
        ServicePtr service(
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
        if (!service) {
            if (error) {
                fail(error.get());
            }
            fail(SettingsError::kStatusNotAvailable, "no Secret Service");
        }
        return service;
    }

    // The table frees its keys and values with g_free, so both must be g_strdup copies, never
    // literals or pointers into the store.
    AttributesPtr attributes() const
    {
        AttributesPtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
        g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(m_store.m_service.c_str()));
        // A string_view need not end in a null byte, so the name passes through a std::string
        // first.
        g_hash_table_insert(table.get(), g_strdup("account"),
                            g_strdup(std::string(m_name).c_str()));
        // Without a group the attribute is left out rather than set empty, so the search puts no
        // condition on it.
        if (m_store.m_accessGroup) {
            g_hash_table_insert(table.get(), g_strdup("access-group"),
                                g_strdup(m_store.m_accessGroup->c_str()));
        }
        return table;
    }

    // Items of this setting, locked ones included; never unlocks anything.
    ItemList search(SecretService *service, SecretSearchFlags flags) const
    {
        ErrorHolder error;
        auto attrs = attributes();
        ItemList items(secret_service_search_sync(service, schema(), attrs.get(), flags, nullptr,
                                                  error.out()));
        // No match is a null list as well, so only the error tells a failure from an empty result.
        if (error) {
            fail(error.get());
        }
        return items;
    }

    /// The paths of this setting's unlocked and locked items.
    std::pair<PathList, PathList> searchPaths(SecretService *service) const
    {
        ErrorHolder error;
        auto attrs = attributes();
        gchar **unlocked = nullptr;
        gchar **locked = nullptr;
        const bool found = secret_service_search_for_dbus_paths_sync(
            service, schema(), attrs.get(), nullptr, &unlocked, &locked, error.out());
        // Both arrays get their owners before the error check, so a throw from fail() does not
        // leak them.
        PathList unlockedPaths(unlocked);
        PathList lockedPaths(locked);
        if (!found && error) {
            fail(error.get());
        }
        return {std::move(unlockedPaths), std::move(lockedPaths)};
    }

    // Meant to run over all items before the first one is changed.
    void requireUnlocked(SecretItem *item) const
    {
        if (secret_item_get_locked(item)) {
            fail(SettingsError::kStatusLocked, "the item is locked");
        }
    }

private:
    const SecKeychainStore &m_store;
    std::string_view m_operation;
    std::string_view m_name;
};

SecKeychainStore::SecKeychainStore(std::string service, std::optional<std::string> accessGroup)
    : m_service(std::move(service)), m_accessGroup(std::move(accessGroup)),
      m_log(Log::make("SecKeychainStore"))
{
}

// Returns nothing when the setting has no item, but throws when its only items are locked, so a
// locked secret is not mistaken for a missing one.
std::optional<std::string> SecKeychainStore::loadData(std::string_view name)
{
    const SecKeychainCall call(*this, "get", name);
    const auto service = call.service();
    // An unlocked item answers before a locked one, as a search for one item does.
    const auto [unlocked, locked] = call.searchPaths(service.get());
    // A null array and one whose first entry is null both mean no path. With one unlocked and one
    // locked item the unlocked one is read; with just the locked one the call fails.
    if (!unlocked || unlocked.get()[0] == nullptr) {
        if (locked && locked.get()[0] != nullptr) {
            call.fail(SettingsError::kStatusLocked, "the item is locked");
        }
        return std::nullopt;
    }
    ErrorHolder error;
    const ValuePtr value(secret_service_get_secret_for_dbus_path_sync(
        service.get(), unlocked.get()[0], nullptr, error.out()));
    if (error) {
        call.fail(error.get());
    }
    // An item that gives neither a value nor an error counts as not set.
    if (!value) {
        return std::nullopt;
    }
    // The explicit length keeps null bytes inside the secret. The data belongs to the value, so it
    // is copied before the value is released.
    gsize length = 0;
    const gchar *data = secret_value_get(value.get(), &length);
    return std::string(data, length);
}

// Overwrites every item that matches, and creates one in the default keyring only when there is
// none.
void SecKeychainStore::storeData(std::string_view name, const std::string &bytes)
{
    const SecKeychainCall call(*this, "set", name);
    const auto service = call.service();
    const ValuePtr value(
        secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain"));
    // All matches are needed: if only one of two duplicates were updated, loadData could still
    // return the old secret from the other.
    const auto items = call.search(service.get(), SECRET_SEARCH_ALL);
    if (items) {
        // A separate pass, so that one locked item stops the call before any other item has been
        // changed.
        for (GList *node = items.get(); node != nullptr; node = node->next) {
            call.requireUnlocked(static_cast<SecretItem *>(node->data));
        }
        for (GList *node = items.get(); node != nullptr; node = node->next) {
            ErrorHolder error;
            if (!secret_item_set_secret_sync(static_cast<SecretItem *>(node->data), value.get(),
                                             nullptr, error.out())) {
                call.fail(error.get());
            }
        }
        return;
    }

    // Storing into a locked keyring, or one that does not exist yet, would ask the user for a
    // password from inside a settings call; refuse instead.
    ErrorHolder error;
    // A null result without an error means that no collection has the default alias.
    const CollectionPtr collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
    if (error) {
        call.fail(error.get());
    }
    if (!collection) {
        call.fail(SettingsError::kStatusNotAvailable, "no default keyring");
    }
    if (secret_collection_get_locked(collection.get())) {
        call.fail(SettingsError::kStatusLocked, "the default keyring is locked");
    }
    const auto attrs = call.attributes();
    // The service name doubles as the item's label. Should an item with the same attributes have
    // appeared since the search, it is replaced instead of duplicated.
    const ItemPtr created(
        secret_item_create_sync(collection.get(), schema(), attrs.get(), m_service.c_str(),
                                value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, error.out()));
    if (!created) {
        if (error) {
            call.fail(error.get());
        }
        call.fail(SettingsError::kStatusInternal, "the item was not created");
    }
}

// Deletes every match; with no match both loops have nothing to do and the call succeeds.
void SecKeychainStore::remove(std::string_view name)
{
    const SecKeychainCall call(*this, "remove", name);
    const auto service = call.service();
    const auto items = call.search(service.get(), SECRET_SEARCH_ALL);
    // As in storeData, nothing is deleted if any item is locked.
    for (GList *node = items.get(); node != nullptr; node = node->next) {
        call.requireUnlocked(static_cast<SecretItem *>(node->data));
    }
    for (GList *node = items.get(); node != nullptr; node = node->next) {
        // Declared inside the loop because the continue below leaves an error set, and the next
        // call needs an empty one.
        ErrorHolder error;
        if (!secret_item_delete_sync(static_cast<SecretItem *>(node->data), nullptr, error.out())) {
            // Gone in the meantime is what was asked for.
            if (g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
                continue;
            }
            call.fail(error.get());
        }
    }
}

} // namespace sayvelo
