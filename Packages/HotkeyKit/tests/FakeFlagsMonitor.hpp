// A flags monitor the test drives by hand.
#pragma once

#include <HotkeyKit/FlagsMonitor.hpp>

#include <memory>
#include <set>

namespace sayvelo::test {

/// Delivers the transitions the test emits while started. Shared state lets the test keep
/// driving it after a backend took ownership.
class FakeFlagsMonitor final : public FlagsMonitor {
public:
    struct State {
        TransitionsCallback callback;
        int startCount = 0;
        int stopCount = 0;
        std::set<HotkeySpec::ModifierKey> unwatchable;

        /// Delivers `transitions` when started; returns whether it did.
        bool emit(std::vector<FlagTransition> transitions)
        {
            if (!callback) {
                return false;
            }
            callback(transitions);
            return true;
        }
    };

    explicit FakeFlagsMonitor(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void start(TransitionsCallback onTransitions) override
    {
        ++m_state->startCount;
        m_state->callback = std::move(onTransitions);
    }
    void stop() override
    {
        ++m_state->stopCount;
        m_state->callback = nullptr;
    }
    bool canWatch(HotkeySpec::ModifierKey key) const override
    {
        return !m_state->unwatchable.contains(key);
    }

private:
    std::shared_ptr<State> m_state;
};

inline FlagTransition down(HotkeySpec::ModifierKey key)
{
    return {key, FlagTransition::Direction::Down};
}
inline FlagTransition up(HotkeySpec::ModifierKey key)
{
    return {key, FlagTransition::Direction::Up};
}

} // namespace sayvelo::test
