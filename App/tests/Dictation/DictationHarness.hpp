// A dictation coordinator over fakes, a real in-memory store, a manual clock and main queue.
#pragma once

#include "DictationFakes.hpp"

#include "Cloud/BackendSelector.hpp"
#include "Cloud/ProductCloud.hpp"
#include "Dictation/DictationCoordinator.hpp"
#include "Dictation/DictationOverlay.hpp"

#include <HotkeyKit/HotkeyBackend.hpp>
#include <HotkeyKit/HotkeyError.hpp>
#include <HotkeyKit/HotkeyRegistry.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace sayvelo {
/// Failure messages show a state as its description.
inline void PrintTo(const DictationState &state, std::ostream *out) { *out << state.description(); }
} // namespace sayvelo

namespace sayvelo::test {

/// A hotkey backend that accepts every hotkey unless told to refuse the next one.
class FakeHotkeyBackend final : public HotkeyBackend {
public:
    void start() override { ++starts; }
    void stop() override {}
    void registerHotkey(const HotkeyID &, const HotkeySpec &) override
    {
        if (refuseNext) {
            auto error = *std::exchange(refuseNext, std::nullopt);
            throw error;
        }
    }
    void unregister(const HotkeyID &) override {}
    void unregisterAll() override {}
    bool canHandle(const HotkeySpec &) const override { return true; }

    std::optional<HotkeyError> refuseNext;
    int starts = 0;
};

/// Seconds of a loud tone, which trimming keeps whole.
inline PCMBuffer tone(double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000.0));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.5F * static_cast<float>(std::sin(static_cast<double>(i) * 0.1));
    }
    return PCMBuffer(std::move(samples));
}

/// One coordinator and everything around it. Owned by the test.
class DictationHarness {
public:
    /// What a test may put in place of the harness's own parts.
    struct Options {
        ProviderAddresses addresses;
        /// In memory when none.
        std::unique_ptr<Database> database;
        /// Without one, hotkeys go to a fake backend and tests send events themselves.
        std::unique_ptr<HotkeyRegistry> registry;
        std::string cloudBaseURL = "http://127.0.0.1:9";
        /// The fake paster when none.
        DictationPaster *paster = nullptr;
    };

    DictationHarness() : DictationHarness(Options{}) {}
    explicit DictationHarness(Options options)
        : settings(makeDefaults(), makeKeychain()),
          hotkeysOwner(options.registry ? std::move(options.registry)
                                        : std::make_unique<HotkeyRegistry>(makeHotkeyBackends())),
          hotkeys(*hotkeysOwner),
          database(options.database ? std::move(options.database) : Database::inMemory()),
          store(*database), cloud(settings, options.cloudBaseURL),
          selector(settings, cloud, std::move(options.addresses))
    {
        // Batch dictations have an engine unless a test takes it away.
        settings.set(SettingKeys::openAIAPIKey(), std::string("sk-test"));
        coordinator.emplace(settings, hotkeys, recorder,
                            options.paster ? *options.paster : static_cast<DictationPaster &>(paster),
                            store, overlay, selector, engines,
                            DictationCoordinator::Runtime{pool, queue, clock});
    }
    ~DictationHarness()
    {
        // Nothing may stay blocked on the pool, whose end waits for its work.
        recorder.release();
        paster.gate.open();
        engines.transcriber->gate.open();
        tasks.clear();
    }

    template <typename Value>
    void set(const SettingKey<Value> &key, Value value)
    {
        settings.set(key, value);
    }

    /// Starts `task` and keeps it until the harness ends.
    Task<void> &run(Task<void> task)
    {
        task.start();
        tasks.push_back(std::move(task));
        return tasks.back();
    }
    /// Runs `task` to its end.
    void complete(Task<void> task)
    {
        auto &running = run(std::move(task));
        ASSERT_TRUE(until([&] { return running.isDone(); }));
        running.result();
    }
    void start() { complete(coordinator->start()); }
    Task<void> &toggle() { return run(coordinator->toggleFromMenuBar()); }

    void press(HotkeyID id = HotkeyID::dictation()) { hotkeys.events()->send(HotkeyEvent::pressed(id)); }
    void release(HotkeyID id = HotkeyID::dictation())
    {
        hotkeys.events()->send(HotkeyEvent::released(id));
    }
    /// Waits until every hotkey event sent so far has been handled to its end.
    bool drainEvents()
    {
        hotkeys.events()->send(HotkeyEvent::pressed(HotkeyID("sentinel")));
        const bool taken = until([&] { return hotkeys.events()->size() == 0; });
        queue.runUntilIdle();
        return taken;
    }
    /// Runs the main queue until `condition` holds, also when a worker thread (not a posted
    /// task) makes it true; gives up after ten seconds.
    bool until(const std::function<bool()> &condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!queue.runUntil(condition, std::chrono::milliseconds(5))) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
        }
        return true;
    }
    bool stateIs(const DictationState &expected)
    {
        return until([&] { return coordinator->state() == expected; });
    }
    /// Lets the current warm-up (waiting number `waits` for the first buffer) pass its 150 ms.
    bool passWarmUp(int waits)
    {
        if (!until([&] { return recorder.count(&FakeRecorder::firstBufferWaits) >= waits; })) {
            return false;
        }
        clock.advance(std::chrono::milliseconds(150));
        queue.runUntilIdle();
        return true;
    }
    /// Begins and finishes a batch dictation of `audio` from the menu; returns the finishing task.
    Task<void> &dictate(PCMBuffer audio)
    {
        beginRecording();
        recorder.buffer = std::move(audio);
        return toggle();
    }
    /// Begins a batch dictation from the menu and waits until it records.
    void beginRecording()
    {
        const int waits = recorder.count(&FakeRecorder::firstBufferWaits);
        toggle();
        ASSERT_TRUE(passWarmUp(waits + 1));
        ASSERT_TRUE(stateIs(DictationState::recording())) << coordinator->state().description();
    }
    std::vector<TranscriptionRecord> records() { return store.recent(); }

    ManualMainQueue queue;
    ManualClock clock;
    ReadLog reads;
    FakeHotkeyBackend *hotkeyBackend = nullptr;
    SettingsStore settings;
    std::unique_ptr<HotkeyRegistry> hotkeysOwner;
    HotkeyRegistry &hotkeys;
    FakeRecorder recorder;
    FakeDictationPaster paster;
    std::unique_ptr<Database> database;
    TranscriptionsStore store;
    NullDictationOverlay overlay;
    SettingsProductCloud cloud;
    BackendSelector selector;
    FakeEngineFactory engines;
    std::optional<DictationCoordinator> coordinator;
    // After the coordinator, so it ends first: its work refers to the coordinator.
    ThreadPool pool{4};
    std::vector<Task<void>> tasks;

private:
    std::unique_ptr<DefaultsStore> makeDefaults()
    {
        return std::make_unique<LoggingBackend<DefaultsStore>>(reads);
    }
    std::unique_ptr<KeychainStore> makeKeychain()
    {
        return std::make_unique<LoggingBackend<KeychainStore>>(reads);
    }
    std::vector<std::unique_ptr<HotkeyBackend>> makeHotkeyBackends()
    {
        std::vector<std::unique_ptr<HotkeyBackend>> backends;
        auto backend = std::make_unique<FakeHotkeyBackend>();
        hotkeyBackend = backend.get();
        backends.push_back(std::move(backend));
        return backends;
    }
};

} // namespace sayvelo::test
