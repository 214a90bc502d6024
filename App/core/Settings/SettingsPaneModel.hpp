// What every settings pane's model shares: loading its keys and writing each change.
#pragma once

#include "Settings/SettingsWorker.hpp"

#include <Core/Assert.hpp>
#include <SettingsKit/SettingKey.hpp>
#include <SettingsKit/SettingsStore.hpp>

#include <functional>
#include <utility>

namespace sayvelo {

/// The base of the pane models. A pane reads its keys on the settings worker each time it is
/// shown and writes every change there at once, dropping a failed write without a word (the
/// next load shows what is stored). Main thread only; owned by the pane's widget.
class SettingsPaneModel {
public:
    SettingsPaneModel(const SettingsPaneModel &) = delete;
    SettingsPaneModel &operator=(const SettingsPaneModel &) = delete;

    /// Called after any shown value changed (a load arrived or the user changed a control).
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

protected:
    SettingsPaneModel(SettingsStore &settings, SettingsWorker &worker)
        : m_settings(settings), m_worker(worker)
    {
    }
    ~SettingsPaneModel() = default;

    /// Runs `read(settings)` on the worker and hands its result to `apply` on the main thread,
    /// unless the pane has gone by then.
    template <typename Read, typename Apply> void loadFromStore(Read read, Apply apply)
    {
        m_worker.run([&settings = m_settings, read = std::move(read)] { return read(settings); },
                     m_tokens.token(), std::move(apply));
    }

    /// Shows `value` at once, then writes it under `key` on the worker.
    template <typename Value>
    void change(Value &field, const SettingKey<Value> &key, Value value)
    {
        field = value;
        notifyChanged();
        persist(m_settings, m_worker, key, std::move(value));
    }

    /// Writes `value` under `key` on the worker and drops any failure.
    template <typename Value>
    static void persist(SettingsStore &settings, SettingsWorker &worker,
                        const SettingKey<Value> &key, Value value)
    {
        worker.post([&settings, &key, value = std::move(value)] {
            try {
                settings.set(key, value);
            } catch (...) {
                // A failed write is not reported: the next load shows what is stored.
            }
        });
    }

    void notifyChanged()
    {
        if (m_onChanged) {
            m_onChanged();
        }
    }

    WeakToken token() const { return m_tokens.token(); }

    SettingsStore &m_settings;
    SettingsWorker &m_worker;

private:
    std::function<void()> m_onChanged;
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
