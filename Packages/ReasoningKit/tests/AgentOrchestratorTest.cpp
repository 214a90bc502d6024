// The agent loop with a scripted model, and one two-hop turn through the real OpenAI client.
#include "ReasoningKit/AgentOrchestrator.hpp"
#include "ReasoningKit/OpenAIReasoner.hpp"
#include "ReasoningKit/ReasoningError.hpp"

#include "ProviderTestSupport.hpp"

#include <TestSupport/ThreadLimit.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

namespace sayvelo {
namespace {

using Call = ReasoningStreamEvent::ToolCall;

// One scripted reply: its events, then optionally an error, or a wait until cancelled.
struct Reply {
    std::vector<ReasoningStreamEvent> events;
    // Thrown after all events have been yielded. It has no effect together with
    // `blockUntilCancelled`, whose branch throws first.
    std::optional<ReasoningError> error;
    bool blockUntilCancelled = false;
};

// Hands out its replies in order, one per request, and records each request for later inspection.
// The state is mutable because `stream` is const, and locked because the turn calls it from
// another thread than the test's.
class ScriptedReasoner final : public Reasoner {
public:
    explicit ScriptedReasoner(std::vector<Reply> replies)
        : m_replies(replies.begin(), replies.end())
    {
    }

    std::string name() const override { return "scripted"; }
    ReasoningEventStream stream(ReasoningRequest request) const override
    {
        // Once the script is used up this stays empty, and the exchange ends normally without any
        // event.
        Reply reply;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(std::move(request));
            if (!m_replies.empty()) {
                reply = std::move(m_replies.front());
                m_replies.pop_front();
            }
        }
        // The reply is captured by copy, since the body runs on the producer thread and can
        // outlive this call.
        return ReasoningEventStream::start([reply](ReasoningEventSink &sink, std::stop_token stop) {
            for (const auto &event : reply.events) {
                sink.yield(event);
            }
            if (reply.blockUntilCancelled) {
                std::mutex mutex;
                std::condition_variable_any never;
                std::unique_lock lock(mutex);
                // The predicate is never true and nothing notifies, so the stop token is what ends
                // the wait.
                never.wait(lock, stop, [] { return false; });
                throw ReasoningError::cancelled();
            }
            if (reply.error) {
                throw *reply.error;
            }
        });
    }
    std::vector<ReasoningRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::deque<Reply> m_replies;
    mutable std::vector<ReasoningRequest> m_requests;
};

// What a reader of a turn gets to see. `finish` fills either `text` or `error`, never both.
struct Outcome {
    std::vector<ReasoningStreamEvent> events;
    std::optional<std::string> text;
    std::optional<ReasoningError> error;

    // Joins the delta events alone, leaving out finals, tool calls and usage; a warning sent as a
    // delta is included.
    std::string deltas() const
    {
        std::string joined;
        for (const auto &event : events) {
            if (const auto *delta = event.asDelta()) {
                joined += delta->text;
            }
        }
        return joined;
    }
};

// Drains the events until the turn closes them and then asks for the final text. A failed turn is
// recorded as `error`; exceptions of other types pass through and fail the test.
Outcome finish(AgentOrchestrator::Turn &turn)
{
    Outcome outcome;
    while (auto event = turn.events().receive()) {
        outcome.events.push_back(*event);
    }
    try {
        outcome.text = turn.finalText().get();
    } catch (const ReasoningError &error) {
        outcome.error = error;
    }
    return outcome;
}

// Offers three tools: two record their arguments and return a fixed result, and "broken" throws.
// The recorded list shows which calls ran and in what order.
class AgentOrchestratorTest : public testing::Test {
protected:
    AgentOrchestratorTest()
    {
        // The names are not registered in alphabetical order, so the test that expects "broken"
        // first does check the sorting.
        m_tools->registerAll({
            {"search_notes", "Search notes", R"({"type":"object"})",
             [this](const std::string &args) {
                 record("search_notes " + args);
                 return std::string("found: milk");
             }},
            {"list_transcriptions", "List", R"({"type":"object"})",
             [this](const std::string &args) {
                 record("list_transcriptions " + args);
                 return std::string("none");
             }},
            {"broken", "Fails", "{}",
             [](const std::string &) -> std::string { throw std::runtime_error("disk full"); }},
        });
    }

    // Each call gets a fresh reasoner, so `requests()` covers the latest run alone, whereas
    // `m_ran` keeps growing across runs within a test.
    Outcome run(std::vector<Reply> replies, int maxHops = 4)
    {
        m_reasoner = std::make_shared<ScriptedReasoner>(std::move(replies));
        AgentOrchestrator orchestrator(m_reasoner, m_tools, maxHops);
        auto turn = orchestrator.run("model", std::string("be brief"),
                                     {ReasoningMessage::user("hi")}, 0.3, 2048);
        return finish(turn);
    }

    // Called from tool handlers on the turn's side while the test reads through `ran`, hence the
    // lock.
    void record(std::string entry)
    {
        std::lock_guard lock(m_mutex);
        m_ran.push_back(std::move(entry));
    }
    std::vector<std::string> ran()
    {
        std::lock_guard lock(m_mutex);
        return m_ran;
    }

    std::shared_ptr<ToolRegistry> m_tools = std::make_shared<ToolRegistry>();
    std::shared_ptr<ScriptedReasoner> m_reasoner;
    std::mutex m_mutex;
    std::vector<std::string> m_ran;
};

// Sends no final event, so the turn's text has to be put together from the deltas.
Reply text(std::vector<std::string> deltas)
{
    Reply reply;
    for (auto &d : deltas) {
        reply.events.push_back(ReasoningStreamEvent::delta(std::move(d)));
    }
    return reply;
}

// Optional text, then the calls, then a final with an empty message and no calls of its own. The
// turn must therefore take both text and calls from the earlier events.
Reply asksFor(std::vector<Call> calls, std::string said = "")
{
    Reply reply;
    if (!said.empty()) {
        reply.events.push_back(ReasoningStreamEvent::delta(said));
    }
    for (const auto &call : calls) {
        reply.events.push_back(ReasoningStreamEvent::toolCall(call));
    }
    reply.events.push_back(ReasoningStreamEvent::final(""));
    return reply;
}

// The turn still succeeds, with an empty text and no error, and the scripted reply stays unused.
TEST_F(AgentOrchestratorTest, ZeroHopsMakesNoRequest)
{
    const auto outcome = run({text({"never"})}, 0);
    EXPECT_TRUE(outcome.events.empty());
    EXPECT_EQ(outcome.text, "");
    EXPECT_TRUE(m_reasoner->requests().empty());
}

TEST_F(AgentOrchestratorTest, DeltasAreDeliveredAndAFinalMessageReplacesThem)
{
    auto outcome = run({text({"Hel", "lo"})});
    EXPECT_EQ(outcome.deltas(), "Hello");
    EXPECT_EQ(outcome.text, "Hello");

    // The final differs from the streamed "draft", which shows that its message wins over the
    // accumulated deltas.
    auto withFinal = text({"draft"});
    withFinal.events.push_back(ReasoningStreamEvent::final("Clean answer."));
    withFinal.events.push_back(ReasoningStreamEvent::usage({10, 3}));
    outcome = run({withFinal});
    EXPECT_EQ(outcome.text, "Clean answer.");
    ASSERT_EQ(outcome.events.size(), 3u) << "the final and usage events are passed on too";
    EXPECT_EQ(outcome.events[1].kind(), ReasoningStreamEvent::Kind::Final);

    // Index 0 is the request of the second run, since `run` replaced the reasoner.
    const auto request = m_reasoner->requests().at(0);
    EXPECT_TRUE(request.stream);
    EXPECT_EQ(request.system, "be brief");
    EXPECT_EQ(request.temperature, 0.3);
    EXPECT_EQ(request.maxTokens, 2048);
    ASSERT_EQ(request.tools.size(), 3u);
    EXPECT_EQ(request.tools[0].name, "broken") << "tools are offered sorted by name";
}

TEST_F(AgentOrchestratorTest, ToolCallsRunInOrderAndTheConversationGrows)
{
    const Call first{"c1", "search_notes", R"({"query":"milk"})"};
    const Call second{"c2", "list_transcriptions", "{}"};
    const auto outcome = run({asksFor({first, second}, "Let me look."), text({"You need milk."})});
    EXPECT_EQ(outcome.text, "You need milk.");
    EXPECT_EQ(ran(), (std::vector<std::string>{R"(search_notes {"query":"milk"})",
                                               "list_transcriptions {}"}));

    const auto requests = m_reasoner->requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto &messages = requests[1].messages;
    // The second request carries the user message, the assistant's text with both calls, and one
    // tool message per call in call order.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], ReasoningMessage::user("hi"));
    EXPECT_EQ(messages[1].role, ReasoningMessage::Role::Assistant);
    EXPECT_EQ(messages[1].content, "Let me look.");
    EXPECT_EQ(messages[1].toolCalls, (std::vector<Call>{first, second}));
    EXPECT_EQ(
        messages[2],
        (ReasoningMessage{ReasoningMessage::Role::Tool, "found: milk", "c1", "search_notes", {}}));
    EXPECT_EQ(
        messages[3],
        (ReasoningMessage{ReasoningMessage::Role::Tool, "none", "c2", "list_transcriptions", {}}));
}

TEST_F(AgentOrchestratorTest, AFinalWithItsOwnCallsRunsThoseInstead)
{
    Reply reply = asksFor({{"c1", "search_notes", "{}"}});
    // Swaps the closing final for one that lists call c9. The earlier c1 event is then dropped, so
    // `search_notes` must not appear among the tools that ran.
    reply.events.back() = ReasoningStreamEvent::final("", {{"c9", "list_transcriptions", "[]"}});
    run({reply, text({"done"})});
    EXPECT_EQ(ran(), std::vector<std::string>{"list_transcriptions []"});
}

TEST_F(AgentOrchestratorTest, ToolFailuresBecomeToolMessagesAndTheTurnGoesOn)
{
    // "nope" is not registered, so the registry itself throws; "broken" is found and its handler
    // throws. Both have to reach the model as results, or the conversation would hold calls
    // without an answer.
    const auto outcome =
        run({asksFor({{"c1", "nope", "{}"}, {"c2", "broken", "{}"}}), text({"Sorry."})});
    EXPECT_EQ(outcome.text, "Sorry.");
    const auto requests = m_reasoner->requests();
    const auto &messages = requests.at(1).messages;
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[2].content.rfind("tool error: ", 0), 0u) << messages[2].content;
    EXPECT_EQ(messages[3].content, "tool error: disk full");
}

TEST_F(AgentOrchestratorTest, TheHopLimitEndsTheTurnWithoutRunningUnsendableCalls)
{
    const Call call{"c", "search_notes", "{}"};
    // Six replies for a limit of four, so it is the limit and not the end of the script that stops
    // the turn.
    std::vector<Reply> always(6, asksFor({call}, "still looking"));
    const auto outcome = run(always, 4);
    EXPECT_EQ(m_reasoner->requests().size(), 4u);
    // Hops one to three each run their call and send the result with the next request. The fourth
    // has no next request, so its call is skipped and its text becomes the answer.
    EXPECT_EQ(ran().size(), 3u) << "the fourth hop's results could never be sent";
    EXPECT_EQ(outcome.text, "still looking");
}

TEST_F(AgentOrchestratorTest, StreamFailuresEndWithAWarningDelta)
{
    const auto failure = ReasoningError::network("offline");
    // The chat sees the warning as an ordinary delta, built from the same user-facing text that
    // the error reports.
    const std::string warning = "\u26A0\uFE0F " + failure.errorDescription();
    struct Case {
        const char *name;
        std::vector<Reply> replies;
        std::string lastDelta;
    };
    Reply beforeText;
    beforeText.error = failure;
    Reply afterText = text({"partial"});
    afterText.error = failure;
    // A blank line separates the warning from text already shown in the same hop. The third case
    // shows that text of an earlier hop does not count: "first hop" was streamed, yet the warning
    // has no separator.
    const std::vector<Case> cases = {
        {"before any text", {beforeText}, warning},
        {"after some text", {afterText}, "\n\n" + warning},
        {"at the start of the second hop",
         {asksFor({{"c", "search_notes", "{}"}}, "first hop"), beforeText},
         warning},
    };
    for (const auto &c : cases) {
        const auto outcome = run(c.replies);
        ASSERT_FALSE(outcome.events.empty()) << c.name;
        ASSERT_NE(outcome.events.back().asDelta(), nullptr) << c.name;
        EXPECT_EQ(outcome.events.back().asDelta()->text, c.lastDelta) << c.name;
        // The warning does not replace the failure: the final text still ends in the original
        // error.
        EXPECT_EQ(outcome.error, failure) << c.name;
    }
}

TEST_F(AgentOrchestratorTest, CancelMidHopEndsTheTurn)
{
    Reply blocking = text({"thinking"});
    blocking.blockUntilCancelled = true;
    m_reasoner = std::make_shared<ScriptedReasoner>(std::vector<Reply>{blocking});
    AgentOrchestrator orchestrator(m_reasoner, m_tools, 4);
    auto turn = orchestrator.run("model", std::nullopt, {ReasoningMessage::user("hi")}, {}, {});
    // Waiting for the first event makes sure the model's reply is under way, so the cancel lands
    // in the middle of a hop and not before the request.
    ASSERT_TRUE(turn.events().receive().has_value()) << "the first delta arrives before the cancel";
    turn.cancel();
    const auto outcome = finish(turn);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->kind(), ReasoningError::Kind::Cancelled);
}

TEST_F(AgentOrchestratorTest, NoToolRunsAfterACancel)
{
    // The handler below refers to this variable before it holds a turn. The promise makes the
    // handler wait until `emplace` has finished; without it, the tool could call `cancel` on an
    // empty optional.
    std::optional<AgentOrchestrator::Turn> turn;
    std::promise<void> started;
    auto startedFuture = started.get_future();
    m_tools->registerTool({"stop_here", "", "{}", [&](const std::string &) {
                               startedFuture.wait();
                               turn->cancel();
                               return std::string("ok");
                           }});
    // Both calls arrive in one reply, so the cancel falls between two tools of the same hop. The
    // second reply is there to show that it is never requested.
    m_reasoner = std::make_shared<ScriptedReasoner>(std::vector<Reply>{
        asksFor({{"c1", "stop_here", "{}"}, {"c2", "search_notes", "{}"}}), text({"never"})});
    AgentOrchestrator orchestrator(m_reasoner, m_tools, 4);
    turn.emplace(orchestrator.run("model", std::nullopt, {ReasoningMessage::user("hi")}, {}, {}));
    started.set_value();
    const auto outcome = finish(*turn);
    // `stop_here` does not record itself, so an entry could come only from `search_notes` running
    // after the cancel.
    EXPECT_TRUE(ran().empty());
    EXPECT_EQ(m_reasoner->requests().size(), 1u);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(*outcome.error, ReasoningError::cancelled());
    // The chat shows the cancel as it shows a cancel during the model's reply.
    ASSERT_NE(outcome.events.back().asDelta(), nullptr);
    EXPECT_EQ(outcome.events.back().asDelta()->text, "\u26A0\uFE0F Request cancelled.");
}

TEST_F(AgentOrchestratorTest, ASlowReaderStillReceivesEveryDelta)
{
    std::vector<std::string> pieces;
    for (int i = 0; i < 2000; ++i) {
        pieces.push_back(std::to_string(i) + " ");
    }
    m_reasoner = std::make_shared<ScriptedReasoner>(std::vector<Reply>{text(pieces)});
    AgentOrchestrator orchestrator(m_reasoner, m_tools, 4);
    auto turn = orchestrator.run("model", std::nullopt, {ReasoningMessage::user("hi")}, {}, {});
    // All 2000 deltas have to be buffered for this to return: a bounded channel would either block
    // the turn here or lose events.
    const std::string all = turn.finalText().get(); // read nothing until the turn is over
    std::string received;
    while (auto event = turn.events().receive()) {
        // Dereferenced without a check because this script yields nothing but deltas.
        received += event->asDelta()->text;
    }
    EXPECT_EQ(received, all);
    // Comparing the two strings would miss an error common to both, so the start is also checked
    // against the known input.
    EXPECT_EQ(all.substr(0, 4), "0 1 ");
}

// A Responses endpoint that, like the real one, rejects a tool output whose call is not in the
// conversation.
test::ScriptedResponse answerResponses(const test::RecordedRequest &request, int &replies)
{
    const auto body = nlohmann::json::parse(request.body);
    // Filled while walking the input in order, so a call has to come before its output to be
    // accepted.
    std::set<std::string> calls;
    for (const auto &item : body.at("input")) {
        // Items without a type are treated as plain messages.
        const auto type = item.value("type", std::string("message"));
        if (type == "function_call") {
            calls.insert(item.at("call_id").get<std::string>());
        } else if (type == "function_call_output" &&
                   !calls.count(item.at("call_id").get<std::string>())) {
            return test::jsonError(400,
                                   {{"error",
                                     {{"message", "No tool call found for function call output."},
                                      {"type", "invalid_request_error"}}}});
        }
    }
    // Rejected requests return earlier and are not counted. The first accepted request is answered
    // with a tool call, later ones with text.
    if (replies++ == 0) {
        // The same item is sent as added and again as done, both times with full arguments. The
        // client has to turn the two into a single call, which the caller checks by expecting one
        // tool run.
        const nlohmann::json item = {{"type", "function_call"},
                                     {"id", "fc_1"},
                                     {"call_id", "call_1"},
                                     {"name", "search_notes"},
                                     {"arguments", R"({"query":"milk"})"},
                                     {"status", "completed"}};
        return test::sseResponse(
            {test::sseEvent(
                 {{"type", "response.output_item.added"}, {"output_index", 0}, {"item", item}},
                 "response.output_item.added"),
             test::sseEvent(
                 {{"type", "response.output_item.done"}, {"output_index", 0}, {"item", item}},
                 "response.output_item.done"),
             test::sseEvent({{"type", "response.completed"}, {"response", {{"id", "r1"}}}},
                            "response.completed")});
    }
    return test::sseResponse(
        {test::sseEvent({{"type", "response.output_text.delta"},
                         {"item_id", "m"},
                         {"output_index", 0},
                         {"content_index", 0},
                         {"delta", "Buy milk."}},
                        "response.output_text.delta"),
         test::sseEvent({{"type", "response.completed"}, {"response", {{"id", "r2"}}}},
                        "response.completed")});
}

// Runs in a process of its own whose user may start `threadsMore` threads: with none the turn's
// own thread is refused, with one the exchange's. Either way the turn fails as a failed request
// does, and the chat is told.
int turnUnderAThreadLimit(const std::function<Outcome()> &run, int threadsMore)
{
    std::optional<Outcome> outcome;
    {
        // The limit covers the run alone and is lifted before the checks below.
        const test::ThreadLimit limit(threadsMore);
        // Without an effective limit the run would prove nothing. Exit code 1 makes the test fail,
        // because it expects 0.
        if (!limit.holds()) {
            return 1;
        }
        outcome = run();
    }
    // `Provider` is the kind that a `std::system_error` from starting the exchange's thread is
    // mapped to, and the refused turn thread has to report the same.
    if (!outcome->error || outcome->error->kind() != ReasoningError::Kind::Provider ||
        outcome->text) {
        return test::childFailed("the turn did not fail as a refused request");
    }
    if (outcome->deltas().find("\u26A0\uFE0F") == std::string::npos) {
        return test::childFailed("no warning for the chat: " + outcome->deltas());
    }
    return 0;
}

// A refused thread used to throw out of `run` (leaving the chat streaming for good) or out of the
// exchange's start, and end the process.
TEST_F(AgentOrchestratorTest, AThreadTheKernelRefusesFailsTheTurn)
{
    const test::DeathTestsInFreshProcesses fresh;
    for (const int threadsMore : {0, 1}) {
        SCOPED_TRACE(threadsMore);
        // Has the same name as the fixture's method, which is why the call inside goes through
        // `this`.
        const auto run = [this] { return this->run({text({"never"})}); };
        // The function's result becomes the child's exit code, so 0 means that all its checks
        // passed.
        EXPECT_EXIT(std::exit(turnUnderAThreadLimit(run, threadsMore)), testing::ExitedWithCode(0),
                    "");
    }
}

TEST_F(AgentOrchestratorTest, TwoHopTurnThroughTheOpenAIClient)
{
    test::TestHttpServer server;
    int replies = 0;
    // Guards `replies`, which the handler changes outside the test's own thread.
    std::mutex mutex;
    server.setHandler([&](const test::RecordedRequest &request) {
        std::lock_guard lock(mutex);
        return answerResponses(request, replies);
    });
    auto reasoner = std::make_shared<OpenAIReasoner>("sk-test", server.baseUrl() + "/v1/responses",
                                                     test::session());
    AgentOrchestrator orchestrator(reasoner, m_tools, 4);
    auto turn = orchestrator.run("gpt-4.1-mini", std::string("be brief"),
                                 {ReasoningMessage::user("what do I need?")}, 0.3, 2048);
    const auto outcome = finish(turn);
    // The description is evaluated only when the assertion fails, so reading `error` here is fine.
    ASSERT_FALSE(outcome.error.has_value()) << outcome.error->errorDescription();
    EXPECT_EQ(outcome.text, "Buy milk.");
    EXPECT_EQ(ran(), std::vector<std::string>{R"(search_notes {"query":"milk"})"});
    // One request brings the tool call and the other carries its output back. The server rejects
    // an output without its call, so the second answer also shows that the client sent the call
    // along.
    EXPECT_EQ(server.requestCount(), 2u);
}

} // namespace
} // namespace sayvelo
