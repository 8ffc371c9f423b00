/*
 * Hands out one process-wide credential store, created from the system at first use and
 * replaceable at run time. The mutex guards the pointer, not calls on the store, so a returned
 * reference needs its store kept alive.
 */
#include "settings/credential_store.h"

#include <mutex>

namespace zelvo::settings {
namespace {

std::mutex store_mutex;
std::shared_ptr<CredentialStore> current_store;

}  // namespace

CredentialStore& credential_store() {
    std::lock_guard lock(store_mutex);
    if (!current_store) current_store = make_system_credential_store();
    return *current_store;
}

std::shared_ptr<CredentialStore> set_credential_store(std::shared_ptr<CredentialStore> store) {
    std::lock_guard lock(store_mutex);
    auto previous = std::move(current_store);
    current_store = std::move(store);
    return previous;
}

}  // namespace zelvo::settings
