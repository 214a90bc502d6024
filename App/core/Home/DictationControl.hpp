// What the home page and the tray panel need of dictation: its state, its changes and the toggle.
#pragma once

#include "Dictation/DictationState.hpp"

#include <cstdint>
#include <functional>
#include <map>

namespace sayvelo {

class DictationCoordinator;

/// The dictation state as screens follow it, and the one command they give. Main thread only.
class DictationControl {
public:
    using ObserverId = std::uint64_t;

    virtual ~DictationControl() = default;
    virtual DictationState state() const = 0;
    /// Starts the toggle (begin, finish or cancel by the state) and returns without waiting.
    virtual void toggle() = 0;

    /// `observer` runs after every real change of `state()` until it is removed.
    ObserverId addStateObserver(std::function<void()> observer);
    void removeStateObserver(ObserverId id);

protected:
    void notifyStateChanged();

private:
    ObserverId m_nextId = 1;
    std::map<ObserverId, std::function<void()>> m_observers;
};

/// The dictation coordinator seen through `DictationControl`. Main thread only; owned by the
/// application object; borrows the coordinator, which must outlive it.
class CoordinatorDictationControl final : public DictationControl {
public:
    explicit CoordinatorDictationControl(DictationCoordinator &coordinator);

    DictationState state() const override;
    void toggle() override;

private:
    DictationCoordinator &m_coordinator;
};

/// Stands in while the application has no dictation coordinator: always idle, and the toggle
/// runs the application's "Toggle Dictation" command. Main thread only.
class CommandDictationControl final : public DictationControl {
public:
    explicit CommandDictationControl(std::function<void()> toggleCommand)
        : m_toggleCommand(std::move(toggleCommand))
    {
    }

    DictationState state() const override { return DictationState::idle(); }
    void toggle() override { m_toggleCommand(); }

private:
    std::function<void()> m_toggleCommand;
};

} // namespace sayvelo
