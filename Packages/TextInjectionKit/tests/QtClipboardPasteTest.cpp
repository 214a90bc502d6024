// The real paste, end to end: the Qt clipboard adapter and the XTest keystroke paste into a
// text field of another process, and the clipboard is given back.
#include <TextInjectionKit/FakePaster.hpp>
#include <TextInjectionKit/FastPastePaster.hpp>
#include <TextInjectionKit/PasteService.hpp>
#include <TextInjectionKitQt/QtClipboardPasteboard.hpp>

#include <Core/SystemClock.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>

#include <atomic>
#include <optional>
#include <thread>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

/// The real clipboard and keystroke run on real time.
Clock &realClock()
{
    static SystemClock clock;
    return clock;
}

/// Runs the GUI thread's events (the clipboard is served from there) until `condition` holds.
bool pumpUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 15s)
{
    return test::eventually(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        timeout);
}

/// The helper window with a focused text field, in a process of its own.
class PasteTarget {
public:
    explicit PasteTarget(QStringList arguments)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                m_lines.push_back(QString::fromUtf8(m_process.readLine()).trimmed());
            }
        });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(PASTE_TARGET_PATH), arguments);
    }
    ~PasteTarget()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool waitForLine(const QString &line)
    {
        return pumpUntil([&] { return m_lines.contains(line); });
    }

    /// The target's view of the clipboard: "clipboard text=<text> png=<md5 or none>".
    QString clipboard() { return ask(QStringLiteral("clipboard")); }
    /// The types the clipboard lists: "formats <type>,<type>...".
    QString formats() { return ask(QStringLiteral("formats")); }

private:
    /// Sends `command` and returns the target's answer, the next line that starts with it (an
    /// empty answer arrives trimmed to the command alone).
    QString ask(const QString &command)
    {
        const auto before = m_lines.size();
        const QString prefix = command + QLatin1Char(' ');
        m_process.write((command + QLatin1Char('\n')).toUtf8());
        const auto answer = [&]() -> std::optional<QString> {
            for (auto i = before; i < m_lines.size(); ++i) {
                if (m_lines[i] == command || m_lines[i].startsWith(prefix)) {
                    return m_lines[i];
                }
            }
            return std::nullopt;
        };
        if (!pumpUntil([&] { return answer().has_value(); })) {
            return QStringLiteral("(no answer)");
        }
        return *answer();
    }

    QProcess m_process;
    QStringList m_lines;
};

class QtClipboardPasteTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "TextInjectionKitTests";
        static char *argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
    }

    /// Runs `work` on a worker thread (as the application's paste does) while the GUI thread
    /// keeps serving the clipboard; rethrows its failure.
    static void onWorker(std::function<void()> work)
    {
        std::atomic<bool> done{false};
        std::exception_ptr failure;
        std::thread worker([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            done = true;
        });
        const bool finished = pumpUntil([&] { return done.load(); }, 30s);
        worker.join();
        ASSERT_TRUE(finished);
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

    static void paste(std::unique_ptr<Paster> paster, const std::string &text)
    {
        PasteService service(std::make_unique<QtClipboardPasteboard>(), std::move(paster),
                             PasteService::kDefaultHoldForTargetApp, realClock());
        onWorker([&] { service.paste(text); });
    }
};

// The target's toolkit can answer from the format list of the clipboard's previous owner until
// it has seen the ownership change, so compare once its view has settled.
void expectClipboardSettlesTo(PasteTarget &target, const QString &expected)
{
    QString seen;
    test::eventually(
        [&] {
            seen = target.clipboard();
            return seen == expected;
        },
        std::chrono::seconds(5));
    EXPECT_EQ(seen, expected);
}

TEST_F(QtClipboardPasteTest, PastesIntoTheFocusedFieldAndGivesTheClipboardBack)
{
    PasteTarget target({QStringLiteral("--own-clipboard"), QStringLiteral("before")});
    ASSERT_TRUE(target.waitForLine(QStringLiteral("ready")));

    paste(std::make_unique<FastPastePaster>(realClock()), "hello");

    EXPECT_TRUE(target.waitForLine(QStringLiteral("text:hello")));
    expectClipboardSettlesTo(target, QStringLiteral("clipboard text=before png=none"));
}

// Staged on the GUI thread itself, the clipboard is written there at once; the worker's paste
// then only sends the keystroke and gives the clipboard back.
TEST_F(QtClipboardPasteTest, PasteStagedOnTheGuiThreadPastesAndGivesTheClipboardBack)
{
    PasteTarget target({QStringLiteral("--own-clipboard"), QStringLiteral("before")});
    ASSERT_TRUE(target.waitForLine(QStringLiteral("ready")));
    PasteService service(std::make_unique<QtClipboardPasteboard>(),
                         std::make_unique<FastPastePaster>(realClock()),
                         PasteService::kDefaultHoldForTargetApp, realClock());

    service.stage("hello");
    expectClipboardSettlesTo(target, QStringLiteral("clipboard text=hello png=none"));
    onWorker([&] { service.paste("hello"); });

    EXPECT_TRUE(target.waitForLine(QStringLiteral("text:hello")));
    expectClipboardSettlesTo(target, QStringLiteral("clipboard text=before png=none"));
}

TEST_F(QtClipboardPasteTest, TextAndImageOnTheClipboardSurviveThePaste)
{
    PasteTarget target({QStringLiteral("--own-clipboard"), QStringLiteral("before"),
                        QStringLiteral("--with-image")});
    ASSERT_TRUE(target.waitForLine(QStringLiteral("ready")));
    const QString before = target.clipboard();
    ASSERT_TRUE(before.startsWith(QStringLiteral("clipboard text=before png=")));
    ASSERT_FALSE(before.endsWith(QStringLiteral("png=none")));

    paste(std::make_unique<FastPastePaster>(realClock()), "hello");

    EXPECT_TRUE(target.waitForLine(QStringLiteral("text:hello")));
    expectClipboardSettlesTo(target, before);
}

// A type the owner lists but never gives data for is left out; the rest comes back.
TEST_F(QtClipboardPasteTest, TypeWithoutDataIsDroppedAndTheOthersComeBack)
{
    PasteTarget target({QStringLiteral("--own-clipboard"), QStringLiteral("before"),
                        QStringLiteral("--with-broken-type")});
    ASSERT_TRUE(target.waitForLine(QStringLiteral("ready")));
    ASSERT_TRUE(target.formats().contains(QStringLiteral("application/x-sayvelo-broken")));

    paste(std::make_unique<FastPastePaster>(realClock()), "hello");

    EXPECT_TRUE(target.waitForLine(QStringLiteral("text:hello")));
    expectClipboardSettlesTo(target, QStringLiteral("clipboard text=before png=none"));
    const QString formats = target.formats();
    EXPECT_TRUE(formats.contains(QStringLiteral("text/plain"))) << formats.toStdString();
    EXPECT_FALSE(formats.contains(QStringLiteral("application/x-sayvelo-broken")))
        << formats.toStdString();
}

TEST_F(QtClipboardPasteTest, EmptyClipboardIsEmptyAgainAfterThePaste)
{
    onWorker([] { QtClipboardPasteboard().restore({}); }); // an earlier test may have filled it
    PasteTarget target({});
    ASSERT_TRUE(target.waitForLine(QStringLiteral("ready")));
    ASSERT_EQ(target.clipboard(), QStringLiteral("clipboard text= png=none"));

    paste(std::make_unique<FastPastePaster>(realClock()), "hello");

    EXPECT_TRUE(target.waitForLine(QStringLiteral("text:hello")));
    expectClipboardSettlesTo(target, QStringLiteral("clipboard text= png=none"));
}

TEST_F(QtClipboardPasteTest, AdapterSeesTheTargetFetchTheText)
{
    PasteTarget target({});
    ASSERT_TRUE(target.waitForLine(QStringLiteral("ready")));
    QtClipboardPasteboard board;
    onWorker([&] { board.writeString("fetch me"); });
    const std::stop_token fetched = board.stringFetchedToken();
    EXPECT_FALSE(fetched.stop_requested());

    expectClipboardSettlesTo(target, QStringLiteral("clipboard text=fetch me png=none"));
    EXPECT_TRUE(test::eventually([&] { return fetched.stop_requested(); }, 10s));
}

TEST_F(QtClipboardPasteTest, WithoutAFetchTheClipboardIsRestoredAfterTheBoundedWait)
{
    PasteTarget target({QStringLiteral("--own-clipboard"), QStringLiteral("before")});
    ASSERT_TRUE(target.waitForLine(QStringLiteral("ready")));

    paste(std::make_unique<FakePaster>(), "hello"); // no keystroke: nobody fetches

    expectClipboardSettlesTo(target, QStringLiteral("clipboard text=before png=none"));
}

} // namespace
} // namespace sayvelo
