// The chat's real stores on a database file, a scripted chat model and a view model over them.
#pragma once

#include "Agent/AgentTools.hpp"
#include "Agent/AgentViewModel.hpp"
#include "Cloud/BackendSelector.hpp"
#include "Cloud/ProductCloud.hpp"

#include <PersistenceKit/ConversationsStore.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/NotesStore.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>
#include <ReasoningKit/Reasoner.hpp>
#include <ReasoningKit/ReasoningError.hpp>
#include <ReasoningKit/ToolRegistry.hpp>
#include <SettingsKit/InMemoryDefaultsStore.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <TestSupport/TempDir.hpp>
#include <VectorKit/DeterministicEmbedder.hpp>
#include <VectorKit/HybridSearch.hpp>
#include <VectorKit/SemanticIndexer.hpp>
#include <VectorKit/VectorStore.hpp>

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sayvelo {
inline void PrintTo(const AgentViewModel::State &state, std::ostream *out)
{
    *out << state.description();
}
} // namespace sayvelo

namespace sayvelo::test {

/// The application's stores, search and indexer over one database file, and the three tools
/// registered as the chat screen registers them.
struct ChatStores {
    ChatStores() { indexer.prepare(); }

    std::shared_ptr<ToolRegistry> registry()
    {
        auto tools = std::make_shared<ToolRegistry>();
        tools->registerAll({AgentTools::searchNotes(hybrid), AgentTools::saveNote(notes, indexer, clock),
                            AgentTools::listTranscriptions(transcriptions)});
        return tools;
    }
    /// Runs `sql` (a trigger that refuses a write, say) on the database.
    void exec(const std::string &sql)
    {
        database.writer().write([&](SQLite::Database &connection) { connection.exec(sql); });
    }

    TempDir folder;
    Database database{folder.file("tolvane.sqlite")};
    ManualClock clock;
    NotesStore notes{database, clock};
    TranscriptionsStore transcriptions{database};
    ConversationsStore conversations{database, clock};
    VectorStore vectors{database, "note_embeddings", clock};
    DeterministicEmbedder embedder{64};
    SemanticIndexer indexer{notes, vectors, embedder};
    ThreadPool pool{2};
    HybridSearch hybrid{notes, vectors, embedder, 60, 0.3f, pool};
};

/// One scripted model reply: its events, then optionally an error; `hold` keeps the reply open
/// after its events until `release()` or a cancel, and then sends `afterRelease`.
struct Reply {
    std::vector<ReasoningStreamEvent> events = {};
    std::optional<ReasoningError> error = std::nullopt;
    bool hold = false;
    std::vector<ReasoningStreamEvent> afterRelease = {};
};

/// A chat model that answers each request with the next scripted reply (an empty one when none
/// is left) and records the requests. Any thread.
class ScriptedReasoner final : public Reasoner {
public:
    void script(std::vector<Reply> replies)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->replies.insert(m_state->replies.end(), replies.begin(), replies.end());
    }
    /// Lets every held reply end.
    void release()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->changed.notify_all();
    }
    std::vector<ReasoningRequest> requests() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->requests;
    }
    std::string name() const override { return "scripted"; }
    ReasoningEventStream stream(ReasoningRequest request) const override
    {
        Reply reply;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->requests.push_back(std::move(request));
            if (!m_state->replies.empty()) {
                reply = m_state->replies.front();
                m_state->replies.pop_front();
            }
        }
        return ReasoningEventStream::start(
            [reply, state = m_state](ReasoningEventSink &sink, std::stop_token stop) {
                for (const auto &event : reply.events) {
                    sink.yield(event);
                }
                if (reply.hold) {
                    std::unique_lock lock(state->mutex);
                    if (!state->changed.wait(lock, stop, [&] { return state->released; })) {
                        throw ReasoningError::cancelled();
                    }
                }
                for (const auto &event : reply.afterRelease) {
                    sink.yield(event);
                }
                if (reply.error) {
                    throw *reply.error;
                }
            });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::deque<Reply> replies;
        std::vector<ReasoningRequest> requests;
        bool released = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

inline ReasoningStreamEvent delta(std::string text)
{
    return ReasoningStreamEvent::delta(std::move(text));
}
inline ReasoningStreamEvent finalMessage(std::string text)
{
    return ReasoningStreamEvent::final(std::move(text));
}
inline ReasoningStreamEvent usage(std::int64_t input, std::int64_t output)
{
    return ReasoningStreamEvent::usage({input, output});
}

/// A view model over the real stores, tools, settings and engine selection, with the scripted
/// model as every chat client unless a test brings its own. The OpenAI key is set; nothing else.
class ChatHarness {
public:
    explicit ChatHarness(std::string cloudBaseURL = "http://127.0.0.1:9",
                         AgentViewModel::ChatClientMaker makeClient = {})
        : cloud(settings, std::move(cloudBaseURL))
    {
        settings.set(SettingKeys::openAIAPIKey(), std::string("sk-test"));
        if (!makeClient) {
            makeClient = [this](const ChatClientChoice &) { return reasoner; };
        }
        model.emplace(settings, stores.conversations, stores.registry(), selector,
                      [this, makeClient](const ChatClientChoice &choice) {
                          madeFor.push_back(choice);
                          return makeClient(choice);
                      },
                      AgentViewModel::Runtime{pool, queue, clock});
    }
    ~ChatHarness()
    {
        reasoner->release();
        model.reset();
    }

    /// Types `text` and sends it, waiting until everything the send started has ended.
    bool say(const std::string &text)
    {
        model->setDraft(text);
        model->run(model->send());
        return settle();
    }
    /// Runs the main queue until no routine or turn of the model is running.
    bool settle()
    {
        return queue.runUntil([&] { return !model->hasRunningWorkForTesting(); });
    }
    bool until(const std::function<bool()> &condition) { return queue.runUntil(condition); }
    std::vector<AgentMessage> stored()
    {
        return model->conversation() ? stores.conversations.messages(model->conversation()->id)
                                     : std::vector<AgentMessage>{};
    }

    ChatStores stores;
    SettingsStore settings{std::make_unique<InMemoryDefaultsStore>(),
                           std::make_unique<InMemoryKeychainStore>()};
    SettingsProductCloud cloud;
    BackendSelector selector{settings, cloud};
    std::shared_ptr<ScriptedReasoner> reasoner = std::make_shared<ScriptedReasoner>();
    std::vector<ChatClientChoice> madeFor;
    ManualMainQueue queue;
    ManualClock clock;
    ThreadPool pool{4};
    // Last: it ends before the pool, the queue and the stores its work uses.
    std::optional<AgentViewModel> model;
};

} // namespace sayvelo::test
