// Stand-ins for the dictation pipeline's services: a scripted microphone, paster and engines,
// and settings backends that log every name they are asked for.
#pragma once

#include "Dictation/DictationEngineFactory.hpp"
#include "Dictation/DictationPaster.hpp"
#include "Dictation/DictationRecorder.hpp"

#include <SettingsKit/DefaultsStore.hpp>
#include <SettingsKit/InMemoryBackend.hpp>
#include <SettingsKit/KeychainStore.hpp>
#include <TranscriptionKit/StreamingTranscriber.hpp>
#include <TranscriptionKit/TranscriptionBackend.hpp>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sayvelo::test {

/// A shared log of the setting names read, in order. Any thread.
class ReadLog {
public:
    void add(std::string_view name)
    {
        std::lock_guard lock(m_mutex);
        m_names.emplace_back(name);
    }
    std::vector<std::string> names() const
    {
        std::lock_guard lock(m_mutex);
        return m_names;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_names.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_names;
};

/// An in-memory settings backend that logs each name it loads.
template <typename Interface>
class LoggingBackend final : public InMemoryBackend<Interface> {
public:
    explicit LoggingBackend(ReadLog &log) : m_log(log) {}
    std::optional<std::string> loadData(std::string_view name) override
    {
        m_log.add(name);
        return InMemoryBackend<Interface>::loadData(name);
    }

private:
    ReadLog &m_log;
};

/// Holds callers until `open()`; then lets everyone through. Any thread.
class Gate {
public:
    explicit Gate(bool open = true) : m_open(open) {}
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    /// Waits until open; returns the number of callers that have waited here so far.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiters;
        m_changed.wait(lock, [&] { return m_open; });
    }
    int waiters() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiters;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open;
    int m_waiters = 0;
};

/// A microphone that records the buffer it is given. Its first buffer arrives at once unless
/// `holdFirstBuffer` is set; then the wait lasts until a stop, cancel or the caller's stop.
/// Any thread.
class FakeRecorder final : public DictationRecorder {
public:
    FakeRecorder()
        : m_rms(std::make_shared<Channel<float>>()), m_chunks(std::make_shared<Channel<std::string>>())
    {
    }

    void start() override
    {
        std::lock_guard lock(m_mutex);
        ++starts;
        if (startError) {
            auto error = std::exchange(startError, nullptr);
            std::rethrow_exception(error);
        }
        m_recording = true;
        m_released = !holdFirstBuffer;
    }
    void waitForFirstBuffer(std::stop_token stop) override
    {
        std::unique_lock lock(m_mutex);
        ++firstBufferWaits;
        m_changed.notify_all();
        std::condition_variable_any &changed = m_changed;
        changed.wait(lock, stop, [&] { return m_released; });
    }
    PCMBuffer stop() override
    {
        std::lock_guard lock(m_mutex);
        ++stops;
        const bool wasRecording = std::exchange(m_recording, false);
        m_released = true;
        m_changed.notify_all();
        if (stopError && wasRecording) {
            std::rethrow_exception(std::exchange(stopError, nullptr));
        }
        return buffer;
    }
    void cancel() override
    {
        std::lock_guard lock(m_mutex);
        ++cancels;
        m_recording = false;
        m_released = true;
        m_changed.notify_all();
    }
    std::shared_ptr<Channel<float>> rmsStream() const override { return m_rms; }
    std::shared_ptr<Channel<std::string>> pcm16ChunkStream() const override { return m_chunks; }

    bool recording() const
    {
        std::lock_guard lock(m_mutex);
        return m_recording;
    }
    int count(const int FakeRecorder::*counter) const
    {
        std::lock_guard lock(m_mutex);
        return this->*counter;
    }
    /// Lets a held first-buffer wait go.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    // Set before the call that uses them; read through `count`.
    PCMBuffer buffer;
    std::exception_ptr startError;
    /// Thrown once by the `stop` that ends a recording, as when its sound stream died.
    std::exception_ptr stopError;
    bool holdFirstBuffer = false;
    int starts = 0;
    int stops = 0;
    int cancels = 0;
    int firstBufferWaits = 0;

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_recording = false;
    bool m_released = true;
    std::shared_ptr<Channel<float>> m_rms;
    std::shared_ptr<Channel<std::string>> m_chunks;
};

/// Records every pasted text; fails with `error` when set; waits at `gate`. Any thread.
class FakeDictationPaster final : public DictationPaster {
public:
    void paste(const std::string &text) override
    {
        gate.pass();
        std::lock_guard lock(m_mutex);
        if (error) {
            std::rethrow_exception(error);
        }
        m_texts.push_back(text);
    }
    std::vector<std::string> texts() const
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }
    std::exception_ptr error;
    Gate gate;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

/// A batch engine answering `result` (or throwing `error`) after waiting at `gate`. What its
/// `prepare` opens only counts itself open until it is destroyed. Any thread.
class FakeTranscriber final : public TranscriptionBackend {
public:
    explicit FakeTranscriber(std::string name) : m_name(std::move(name)) {}
    std::string name() const override { return m_name; }
    TranscriptionResult transcribe(const PCMBuffer &audio, const TranscriptionOptions &options,
                                   std::stop_token) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_audio.push_back(audio);
            m_options.push_back(options);
        }
        gate.pass();
        std::lock_guard lock(m_mutex);
        if (error) {
            std::rethrow_exception(error);
        }
        return result;
    }
    std::unique_ptr<PreparedTranscription> prepare(std::stop_token) const override
    {
        return std::make_unique<Preparation>(m_open);
    }
    TranscriptionResult transcribePrepared(const PCMBuffer &audio,
                                           const TranscriptionOptions &options,
                                           std::unique_ptr<PreparedTranscription> prepared,
                                           std::stop_token stop) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_prepared.push_back(dynamic_cast<Preparation *>(prepared.get()) != nullptr);
        }
        prepared.reset();
        return transcribe(audio, options, std::move(stop));
    }
    std::vector<PCMBuffer> audio() const
    {
        std::lock_guard lock(m_mutex);
        return m_audio;
    }
    std::vector<TranscriptionOptions> options() const
    {
        std::lock_guard lock(m_mutex);
        return m_options;
    }
    /// For each transcription, whether it came with what `prepare` opened.
    std::vector<bool> prepared() const
    {
        std::lock_guard lock(m_mutex);
        return m_prepared;
    }
    /// How many of what `prepare` opened are still open.
    int openPreparations() const { return *m_open; }

    TranscriptionResult result{"hello world", "en", std::nullopt};
    std::exception_ptr error;
    Gate gate;

private:
    class Preparation final : public PreparedTranscription {
    public:
        explicit Preparation(std::shared_ptr<std::atomic<int>> open) : m_open(std::move(open))
        {
            ++*m_open;
        }
        ~Preparation() override { --*m_open; }

    private:
        std::shared_ptr<std::atomic<int>> m_open;
    };

    std::string m_name;
    mutable std::mutex m_mutex;
    std::vector<PCMBuffer> m_audio;
    std::vector<TranscriptionOptions> m_options;
    std::vector<bool> m_prepared;
    const std::shared_ptr<std::atomic<int>> m_open = std::make_shared<std::atomic<int>>(0);
};

/// A streaming engine whose updates the test pushes. Records every call. Any thread.
class ScriptedStreamingTranscriber final : public StreamingTranscriber {
public:
    explicit ScriptedStreamingTranscriber(std::string name = "deepgram")
        : m_name(std::move(name)), m_updates(std::make_shared<Channel<StreamingUpdate>>())
    {
    }
    std::string name() const override { return m_name; }
    void open(std::optional<std::string>) override { record("open"); }
    void send(std::string_view pcm16) override
    {
        std::lock_guard lock(m_mutex);
        m_sent.emplace_back(pcm16);
    }
    void finish() override { record("finish"); }
    void cancel() override { record("cancel"); }
    std::shared_ptr<Channel<StreamingUpdate>> updates() const override { return m_updates; }

    void push(StreamingUpdate update) { m_updates->send(std::move(update)); }
    /// Sends `closed` and ends the stream, as an engine does at the end of its session.
    void close()
    {
        m_updates->send(StreamingUpdate::closed());
        m_updates->close();
    }
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<std::string> sent() const
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    /// True while a reader of the updates is still running.
    bool updatesRead() const { return m_updates.use_count() > 1; }

private:
    void record(const char *call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.emplace_back(call);
    }
    std::string m_name;
    std::shared_ptr<Channel<StreamingUpdate>> m_updates;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_sent;
};

/// Hands out the test's engines and remembers what was asked for; chat clients come from
/// `chat` when set. Any thread.
class FakeEngineFactory final : public DictationEngineFactory {
public:
    std::shared_ptr<TranscriptionBackend>
    makeTranscriber(const TranscriptionEngineChoice &choice) override
    {
        std::lock_guard lock(m_mutex);
        transcriberChoices.push_back(choice);
        if (real) {
            return real->makeTranscriber(choice);
        }
        return transcriber;
    }
    std::shared_ptr<StreamingTranscriber>
    makeStreamingTranscriber(const StreamingEngineChoice &choice) override
    {
        std::lock_guard lock(m_mutex);
        streamingChoices.push_back(choice);
        if (real) {
            return real->makeStreamingTranscriber(choice);
        }
        return streaming.at(m_nextStreaming++);
    }
    std::vector<TranscriptionEngineChoice> choices()
    {
        std::lock_guard lock(m_mutex);
        return transcriberChoices;
    }
    std::shared_ptr<const Reasoner> makeChatClient(const ChatClientChoice &choice) override
    {
        std::lock_guard lock(m_mutex);
        chatChoices.push_back(choice);
        return (real ? real : chat)->makeChatClient(choice);
    }

    std::shared_ptr<FakeTranscriber> transcriber = std::make_shared<FakeTranscriber>("openai");
    /// Handed out in order, one per streaming dictation.
    std::vector<std::shared_ptr<ScriptedStreamingTranscriber>> streaming;
    /// When set, every engine and client is the real one built by it.
    std::shared_ptr<DictationEngineFactory> real;
    /// Builds the chat clients when `real` is not set.
    std::shared_ptr<DictationEngineFactory> chat;
    std::vector<TranscriptionEngineChoice> transcriberChoices;
    std::vector<StreamingEngineChoice> streamingChoices;
    std::vector<ChatClientChoice> chatChoices;

private:
    std::mutex m_mutex;
    std::size_t m_nextStreaming = 0;
};

} // namespace sayvelo::test
