// Tests of the paste service over the in-memory pasteboard, on a hand-driven clock.
#include <TextInjectionKit/FakePaster.hpp>
#include <TextInjectionKit/InMemoryPasteboard.hpp>
#include <TextInjectionKit/PasteService.hpp>
#include <TextInjectionKit/TextInjectionError.hpp>

#include <Core/ManualClock.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <semaphore>
#include <thread>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using Op = InMemoryPasteboard::Operation;

PasteboardItemSnapshot item(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    PasteboardItemSnapshot snapshot;
    for (const auto &[type, bytes] : pairs) {
        snapshot.dataByType[type] = std::vector<std::uint8_t>(bytes, bytes + std::strlen(bytes));
    }
    return snapshot;
}

const std::vector<PasteboardItemSnapshot> kTwoItems = {
    item({{"text/plain", "secret"}, {"text/html", "<b>secret</b>"}}),
    item({{"image/png", "\x89PNG"}})};

struct Fixture {
    explicit Fixture(std::vector<PasteboardItemSnapshot> items,
                     std::exception_ptr pasterError = nullptr)
    {
        auto ownedBoard = std::make_unique<InMemoryPasteboard>(std::move(items));
        auto ownedPaster = std::make_unique<FakePaster>(pasterError);
        board = ownedBoard.get();
        paster = ownedPaster.get();
        service = std::make_unique<PasteService>(std::move(ownedBoard), std::move(ownedPaster), 0ms,
                                                 clock);
    }
    ManualClock clock;
    InMemoryPasteboard *board;
    FakePaster *paster;
    std::unique_ptr<PasteService> service;
};

TEST(PasteService, BlankTextFailsWithoutTouchingThePasteboard)
{
    for (const char *text : {"", " \t\r\n ", "\u00A0\u2028\u3000"}) {
        Fixture f(kTwoItems);
        try {
            f.service->paste(text);
            ADD_FAILURE() << "pasted a blank text";
        } catch (const TextInjectionError &error) {
            EXPECT_EQ(error.errorCase(), TextInjectionError::Case::EmptyText);
        }
        EXPECT_TRUE(f.board->operations().empty());
        EXPECT_EQ(f.paster->invocationCount(), 0);
    }
}

TEST(PasteService, WritesTheTextAsGivenThenRestoresEveryItem)
{
    Fixture f(kTwoItems);
    f.service->paste(" hi ");
    EXPECT_EQ(f.board->operations(),
              (std::vector{Op::snapshot(), Op::writeString(" hi "), Op::restore(2)}));
    EXPECT_EQ(f.board->currentItems(), kTwoItems);
    EXPECT_EQ(f.paster->invocationCount(), 1);
}

TEST(PasteService, EmptyPasteboardIsEmptyAgainAfterThePaste)
{
    Fixture f({});
    f.service->paste("hello");
    EXPECT_TRUE(f.board->currentItems().empty());
}

TEST(PasteService, PasterFailureRestoresFirstAndPassesTheSameErrorOn)
{
    struct KeystrokeRefused : std::exception {};
    for (auto error : {std::make_exception_ptr(
                           TextInjectionError(TextInjectionError::Case::AccessibilityDenied)),
                       std::make_exception_ptr(KeystrokeRefused())}) {
        Fixture f(kTwoItems, error);
        try {
            f.service->paste("hello");
            ADD_FAILURE() << "the paste succeeded";
        } catch (...) {
            EXPECT_EQ(std::current_exception(), error);
        }
        EXPECT_EQ(f.board->operations(),
                  (std::vector{Op::snapshot(), Op::writeString("hello"), Op::restore(2)}));
        EXPECT_EQ(f.board->currentItems(), kTwoItems);
    }
}

/// Plays a target application that reads the pasteboard only when the test lets it.
class SlowTargetPaster final : public Paster {
public:
    explicit SlowTargetPaster(InMemoryPasteboard &board) : m_board(board) {}
    ~SlowTargetPaster() override
    {
        if (m_target.joinable()) {
            m_target.join();
        }
    }
    void invoke() override
    {
        m_target = std::thread([this] {
            m_go.get_future().wait();
            m_fetched.set_value(m_board.readString());
        });
        m_invoked = true;
    }

    std::atomic<bool> m_invoked{false};
    std::promise<void> m_go;
    std::promise<std::optional<std::string>> m_fetched;

private:
    InMemoryPasteboard &m_board;
    std::thread m_target;
};

// Restoring before the target has read the text would paste the user's old content instead.
TEST(PasteService, RestoresOnlyOnceTheTargetHasFetchedTheText)
{
    auto ownedBoard = std::make_unique<InMemoryPasteboard>(kTwoItems);
    InMemoryPasteboard &board = *ownedBoard;
    auto ownedPaster = std::make_unique<SlowTargetPaster>(board);
    SlowTargetPaster &target = *ownedPaster;
    ManualClock clock;
    PasteService service(std::move(ownedBoard), std::move(ownedPaster), 60s, clock);

    auto paste = std::async(std::launch::async, [&] { service.paste("hello"); });
    ASSERT_TRUE(test::eventually([&] { return target.m_invoked.load(); }));
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(PasteService::kMinimumHold);
    EXPECT_EQ(board.operations().size(), 2u) << "restored before the target read the text";

    target.m_go.set_value();
    EXPECT_EQ(target.m_fetched.get_future().get(), "hello");
    ASSERT_EQ(paste.wait_for(30s), std::future_status::ready)
        << "the service waited for its bound although the target had fetched the text";
    paste.get();
    EXPECT_EQ(board.operations().back(), Op::restore(2));
    EXPECT_EQ(board.currentItems(), kTwoItems);
}

/// Reads the text the moment the keystroke goes out, as a clipboard manager does.
class EagerReaderPaster final : public Paster {
public:
    explicit EagerReaderPaster(InMemoryPasteboard &board) : m_board(board) {}
    void invoke() override { (void)m_board.readString(); }

private:
    InMemoryPasteboard &m_board;
};

// The text stays exactly until its deadline: after an early fetch (a clipboard manager reads
// every change at once) for the minimum hold, and when nothing fetches it (no focused text
// field) for the whole hold, after which the user's content comes back.
TEST(PasteService, RestoresExactlyAtTheHoldDeadline)
{
    struct Case {
        const char *name;
        bool fetchedAtOnce;
        std::chrono::milliseconds deadline;
    };
    for (const Case &c : {Case{"early fetch", true, PasteService::kMinimumHold},
                          Case{"no fetch", false, PasteService::kDefaultHoldForTargetApp}}) {
        SCOPED_TRACE(c.name);
        auto ownedBoard = std::make_unique<InMemoryPasteboard>(kTwoItems);
        InMemoryPasteboard &board = *ownedBoard;
        std::unique_ptr<Paster> paster;
        if (c.fetchedAtOnce) {
            paster = std::make_unique<EagerReaderPaster>(board);
        } else {
            paster = std::make_unique<FakePaster>();
        }
        ManualClock clock;
        PasteService service(std::move(ownedBoard), std::move(paster),
                             PasteService::kDefaultHoldForTargetApp, clock);

        auto paste = std::async(std::launch::async, [&] { service.paste("hello"); });
        ASSERT_TRUE(clock.waitForSleepers(1));
        clock.advance(c.deadline - 1ms);
        EXPECT_EQ(board.operations().size(), 2u) << "restored before the deadline";
        clock.advance(1ms);
        ASSERT_EQ(paste.wait_for(30s), std::future_status::ready);
        paste.get();
        EXPECT_EQ(board.operations().back(), Op::restore(2));
        EXPECT_EQ(board.currentItems(), kTwoItems);
    }
}

/// Holds every keystroke until the test releases it.
class GatedPaster final : public Paster {
public:
    void invoke() override
    {
        ++invocations;
        gate.acquire();
    }
    std::atomic<int> invocations{0};
    std::counting_semaphore<8> gate{0};
};

/// A paste service whose keystrokes wait at the gate, over an in-memory pasteboard.
struct GatedService {
    GatedService()
    {
        auto ownedBoard = std::make_unique<InMemoryPasteboard>(kTwoItems);
        auto ownedPaster = std::make_unique<GatedPaster>();
        board = ownedBoard.get();
        paster = ownedPaster.get();
        service = std::make_unique<PasteService>(std::move(ownedBoard), std::move(ownedPaster),
                                                 0ms, clock);
    }
    /// Pastes "first" on a thread of its own; returns once its keystroke waits at the gate.
    std::future<void> firstPasteHeld()
    {
        auto first = std::async(std::launch::async, [this] { service->paste("first"); });
        EXPECT_TRUE(test::eventually([this] { return paster->invocations == 1; }));
        return first;
    }
    ManualClock clock;
    InMemoryPasteboard *board;
    GatedPaster *paster;
    std::unique_ptr<PasteService> service;
};

// Interleaved pastes would save and restore each other's text instead of the user's content.
TEST(PasteService, SecondPasteWaitsUntilTheFirstHasRestored)
{
    GatedService gated;
    InMemoryPasteboard &board = *gated.board;
    GatedPaster &paster = *gated.paster;
    PasteService &service = *gated.service;

    auto first = gated.firstPasteHeld();
    std::atomic<bool> secondStarted{false};
    auto second = std::async(std::launch::async, [&] {
        secondStarted = true;
        service.paste("second");
    });
    ASSERT_TRUE(test::eventually([&] { return secondStarted.load(); }));
    EXPECT_EQ(board.operations().size(), 2u) << "the second paste started inside the first";

    paster.gate.release();
    ASSERT_TRUE(test::eventually([&] { return paster.invocations == 2; }));
    paster.gate.release();
    first.get();
    second.get();
    EXPECT_EQ(board.operations(),
              (std::vector{Op::snapshot(), Op::writeString("first"), Op::restore(2), Op::snapshot(),
                           Op::writeString("second"), Op::restore(2)}));
    EXPECT_EQ(board.currentItems(), kTwoItems);
}

// Staged on the pasteboard's own thread, the paste that follows starts from the keystroke; a
// paste of another text first gives back what the staging saved, so the user's content is what
// comes back in the end; a blank text is not staged.
TEST(PasteService, StagedPasteGoesStraightToTheKeystroke)
{
    struct Row {
        const char *what;
        const char *staged;
        const char *pasted;
        std::vector<Op> operations;
    };
    const Row rows[] = {
        {"same text",
         "hi",
         "hi",
         {Op::snapshot(), Op::writeString("hi"), Op::restore(2)}},
        {"another text",
         "old",
         "new",
         {Op::snapshot(), Op::writeString("old"), Op::restore(2), Op::snapshot(),
          Op::writeString("new"), Op::restore(2)}},
        {"blank", " \n", "hi", {Op::snapshot(), Op::writeString("hi"), Op::restore(2)}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Fixture f(kTwoItems);
        f.service->stage(row.staged);
        EXPECT_EQ(f.paster->invocationCount(), 0);
        f.service->paste(row.pasted);
        EXPECT_EQ(f.board->operations(), row.operations);
        EXPECT_EQ(f.board->currentItems(), kTwoItems);
        EXPECT_EQ(f.paster->invocationCount(), 1);
    }
}

// The stager is the thread a paste under way needs for its restore: it must never wait for it.
TEST(PasteService, StagingDuringAPasteWaitsForNothingAndChangesNothing)
{
    GatedService gated;
    auto first = gated.firstPasteHeld();
    gated.service->stage("second");
    EXPECT_EQ(gated.board->operations().size(), 2u);
    gated.paster->gate.release();
    first.get();
    EXPECT_EQ(gated.board->operations(),
              (std::vector{Op::snapshot(), Op::writeString("first"), Op::restore(2)}));
}

} // namespace
} // namespace sayvelo
