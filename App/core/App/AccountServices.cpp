// The cloud account's observable state.
#include "App/AccountServices.hpp"

namespace sayvelo {

// Holds the account's usage, last error and refresh flag and tells observers when a setter really
// changes one. The new value is stored before they are called, so an observer reads it at once.
// The unconnected variant answers both page requests with a transport failure.
void CloudAccount::setUsage(std::optional<CloudUsage> usage)
{
    if (usage == m_usage) {
        return;
    }
    m_usage = std::move(usage);
    m_observers.notify();
}

void CloudAccount::setLastError(std::optional<std::string> error)
{
    if (error == m_lastError) {
        return;
    }
    m_lastError = std::move(error);
    m_observers.notify();
}

void CloudAccount::setRefreshing(bool refreshing)
{
    if (refreshing == m_isRefreshing) {
        return;
    }
    m_isRefreshing = refreshing;
    m_observers.notify();
}

CloudAccount::ObserverId CloudAccount::addObserver(std::function<void()> observer)
{
    return m_observers.add(std::move(observer));
}

void CloudAccount::removeObserver(ObserverId id)
{
    m_observers.remove(id);
}

void UnconnectedCloudAccount::startCheckout(const AuthSession &, AddressCompletion done)
{
    // `done` runs before this method returns, so the caller must be ready for its answer during
    // the call.
    done(Outcome<std::string, CloudError>::failure(
        CloudError::transport("The product cloud is not connected.")));
}

void UnconnectedCloudAccount::openBillingPortal(const AuthSession &, AddressCompletion done)
{
    done(Outcome<std::string, CloudError>::failure(
        CloudError::transport("The product cloud is not connected.")));
}

} // namespace sayvelo
