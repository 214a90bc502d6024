// What every settings pane's model shares: loading its keys and writing each change.
#pragma once

#include "Settings/SettingsWorker.hpp"

#include <Core/Assert.hpp>
#include <SettingsKit/SettingKey.hpp>
#include <SettingsKit/SettingsError.hpp>
#include <SettingsKit/SettingsStore.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <string>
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

    /// Writes `value` under `key` on the worker, then hands `reply(value, failure)` to the main
    /// thread while the pane lives; `failure` is the reason in words, none when it was stored.
    template <typename Value, typename Reply>
    void saveReporting(const SettingKey<Value> &key, Value value, Reply reply)
    {
        m_worker.run(
            [&settings = m_settings, &key, value]() -> std::pair<Value, std::optional<std::string>> {
                try {
                    settings.set(key, value);
                    return {value, std::nullopt};
                } catch (const SettingsError &error) {
                    return {value, error.userMessage()};
                } catch (const std::exception &error) {
                    return {value, std::string(error.what())};
                }
            },
            m_tokens.token(),
            [reply = std::move(reply)](std::pair<Value, std::optional<std::string>> result) mutable {
                reply(std::move(result.first), std::move(result.second));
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
