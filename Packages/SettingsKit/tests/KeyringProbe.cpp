// Helper program: runs each keyring operation once and prints its outcome, so a test can watch
// the store in a process whose session bus it chose. With the argument "locked" it first stores
// an item and then locks the default keyring (only ever run it on a private session).
#include <SettingsKit/InMemoryDefaultsStore.hpp>
#include <SettingsKit/SecKeychainStore.hpp>
#include <SettingsKit/SettingsStore.hpp>

#include <cstdio>
#include <cstring>
#include <functional>

#include <libsecret/secret.h>

namespace {

void report(const char *operation, const std::function<void()> &call)
{
    try {
        call();
        std::printf("%s ok\n", operation);
    } catch (const sayvelo::SettingsError &error) {
        std::printf("%s %s\n", operation, error.userMessage().c_str());
    }
}

bool lockDefaultKeyring()
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    SecretCollection *collection =
        service == nullptr
            ? nullptr
            : secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                               SECRET_COLLECTION_NONE, nullptr, &error);
    bool locked = false;
    if (collection != nullptr) {
        GList *objects = g_list_append(nullptr, collection);
        locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error) == 1;
        g_list_free(objects);
        g_object_unref(collection);
    }
    if (error != nullptr) {
        std::printf("lock failed: %s\n", error->message);
        g_error_free(error);
    }
    if (service != nullptr) {
        g_object_unref(service);
    }
    return locked;
}

} // namespace

int main(int argc, char **argv)
{
    using namespace sayvelo;
    SecKeychainStore keychain("ai.sayvelo.probe");
    if (argc > 1 && std::strcmp(argv[1], "locked") == 0) {
        keychain.set(std::string("sk-before"), "probe.apiKey");
        if (!lockDefaultKeyring()) {
            return 1;
        }
        report("set.new", [&] { keychain.set(std::string("sk-new"), "probe.otherKey"); });
    }
    report("get", [&] { (void)keychain.get<std::string>("probe.apiKey"); });
    report("set", [&] { keychain.set(std::string("sk-probe"), "probe.apiKey"); });
    report("remove", [&] { keychain.remove("probe.apiKey"); });

    SettingsStore store(std::make_unique<InMemoryDefaultsStore>(),
                        std::make_unique<SecKeychainStore>("ai.sayvelo.probe"));
    const SettingKey<std::string> key("probe.apiKey", SettingStorage::Keychain, "default");
    std::printf("store.get %s\n", store.get(key).c_str());
    return 0;
}
