// Which meeting applications run now, and word when that may have changed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sayvelo {

/// The platform side of the meeting process detector; a replacement lets the detector run
/// without the platform. Implementations are used from any thread.
class RunningAppsProvider {
public:
    /// Stands for one subscription; meaningful only to the provider that returned it.
    using ObserverToken = std::uint64_t;

    virtual ~RunningAppsProvider() = default;

    /// Those of `bundleIDs` whose application runs now, in the provider's order (an application
    /// running twice may be listed twice).
    virtual std::vector<std::string>
    currentMeetingBundleIDs(const std::vector<std::string> &bundleIDs) = 0;
    /// Arranges for `onChange` to be called, on a thread of the provider's choosing, whenever
    /// the set of running applications may have changed. `onChange` must not call `unsubscribe`.
    virtual std::vector<ObserverToken> subscribe(std::function<void()> onChange) = 0;
    /// Ends the notifications `token` stands for; once it returns, its callback no longer runs.
    virtual void unsubscribe(ObserverToken token) = 0;
};

} // namespace sayvelo
