// The chat screen on the offscreen platform over a real view model with a scripted model.
#include "AgentTestSupport.hpp"
#include "WindowTestSupport.hpp"

#include "Agent/AgentChatView.hpp"
#include "Agent/BubbleShape.hpp"
#include "Agent/ChatBubble.hpp"
#include "Agent/ChatComposerButton.hpp"
#include "Agent/ChatDetailContainer.hpp"
#include "Main/MainScreens.hpp"

#include <App/AppEnvironment.hpp>
#include <App/AppPlatform.hpp>
#include <TestSupport/ScopedEnv.hpp>

#include <DesignSystem/SayveloColor.hpp>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace sayvelo {
namespace {

using State = AgentViewModel::State;

// Drives a real AgentChatView over the harness's view model, whose language model plays back
// scripted replies. A test scripts the replies first, types into the field, sends by click or
// Return, and then pumps until the model or the widgets reach the expected state. Two loops have
// to turn for that, the harness's queue and Qt's events, and pump() alternates between them.
// Scripted turns either finish by themselves, in which case settled() fits, or are held open until
// released or cancelled. The free-standing tests cover the bubble shapes, single bubbles and the
// chat section built from the full app environment.
class AgentChatViewTest : public ::testing::Test {
protected:
    // Widgets need a QApplication, so it has to exist before the first SetUp builds the view.
    static void SetUpTestSuite() { test::qtTestApplication(); }
    void SetUp() override
    {
        m_view = std::make_unique<AgentChatView>(*m_chat.model);
        m_view->resize(900, 640);
        m_view->show();
        // The conversation is opened asynchronously; waiting here lets every test start with one
        // in place.
        ASSERT_TRUE(pump([&] { return m_chat.model->conversation().has_value(); }));
    }
    void TearDown() override { m_view.reset(); }

    // Runs the model's queue and Qt's events until `condition` holds (ten seconds at most).
    bool pump(const std::function<bool()> &condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            // The short slice keeps the queue from starving Qt: after at most about 5 ms of
            // waiting the events get their turn.
            m_chat.queue.runUntil(condition, std::chrono::milliseconds(5));
            QApplication::processEvents();
            // Checked again here because handling events may be what made it true. The deadline
            // comes after this check, so at least one full round runs.
            if (condition()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
        }
    }
    // Replaces the whole draft rather than adding to it, and handles events so the view has caught
    // up before the caller looks.
    void type(const QString &text)
    {
        m_view->field()->setPlainText(text);
        QApplication::processEvents();
    }
    // Fits only turns that end by themselves. A reply held open keeps work running, so this would
    // give up after ten seconds and return false.
    bool settled()
    {
        return pump([&] { return !m_chat.model->hasRunningWorkForTesting(); });
    }
    // Bubbles are found by message id, not by position in the list; at() throws if there is no
    // such message.
    QString bubbleText(std::size_t index)
    {
        return m_view->bubble(m_chat.model->messages().at(index).id)->textLabel()->text();
    }

    // Declared before the view, so the model is still alive while the view is destroyed.
    test::ChatHarness m_chat;
    std::unique_ptr<AgentChatView> m_view;
};

struct SendCase {
    const char *name;
    const char *draft;
    // One flag stands for the whole look: disabled, elevated fill, muted glyph and 0.7 opacity go
    // together.
    bool blocked;
};

TEST_F(AgentChatViewTest, TheSendButtonFollowsTheDraft)
{
    // A draft of only white space counts as empty, while leading blank lines do not block sending.
    // The model still gets the draft untrimmed, as the first check in the loop shows.
    const SendCase cases[] = {
        {"empty", "", true},
        {"spaces and line breaks", "  \n \t", true},
        {"text", "hello", false},
        {"text after blank lines", "\n\nhello", false},
    };
    auto *send = m_view->sendButton();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        type(QString::fromUtf8(c.draft));
        EXPECT_EQ(m_chat.model->draft(), c.draft);
        EXPECT_TRUE(send->isVisible());
        EXPECT_FALSE(m_view->cancelButton()->isVisible());
        EXPECT_EQ(send->isEnabled(), !c.blocked);
        EXPECT_EQ(send->fillColor(),
                  (c.blocked ? SayveloColor::paperElevated : SayveloColor::tan).color());
        EXPECT_EQ(send->glyphColor(), (c.blocked ? SayveloColor::muted : SayveloColor::ink).color());
        EXPECT_DOUBLE_EQ(send->drawnOpacity(), c.blocked ? 0.7 : 1.0);
    }
}

TEST_F(AgentChatViewTest, StreamingShowsCancelAndTheTypingRowAndReturnSendsNothing)
{
    // The last flag holds the reply open after "Hel", so the streaming state lasts until the test
    // cancels it.
    m_chat.reasoner->script({{{test::delta("Hel")}, std::nullopt, true}});
    type("hello");
    QTest::mouseClick(m_view->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return m_chat.model->state().is(State::Kind::Streaming); }));
    EXPECT_TRUE(m_view->typingRow()->isVisible());
    EXPECT_TRUE(m_view->cancelButton()->isVisible());
    EXPECT_FALSE(m_view->sendButton()->isVisible());
    EXPECT_EQ(m_view->cancelButton()->toolTip(), "Cancel");
    EXPECT_EQ(m_view->field()->palette().color(QPalette::Text), SayveloColor::mutedSoft.color());
    EXPECT_FALSE(m_view->field()->isReadOnly());

    // The field stays editable, but Return sends nothing.
    QTest::keyClicks(m_view->field(), "more");
    QTest::keyClick(m_view->field(), Qt::Key_Return);
    // The condition never holds, so this line takes the full ten seconds and its false result is
    // ignored.
    pump([] { return false; }); // lets anything a send would have started run
    EXPECT_EQ(m_chat.model->draft(), "more");
    // Still the one request from the first send; Return added none and left the draft in the
    // field.
    EXPECT_EQ(m_chat.reasoner->requests().size(), 1u);

    QTest::mouseClick(m_view->cancelButton(), Qt::LeftButton);
    // Cancelling takes effect within the click, so the state is checked without pumping.
    EXPECT_EQ(m_chat.model->state(), State::idle());
    EXPECT_FALSE(m_view->typingRow()->isVisible());
    EXPECT_TRUE(m_view->sendButton()->isVisible());
    // The text typed during the reply is still the draft, which is why the button comes back
    // enabled.
    EXPECT_TRUE(m_view->sendButton()->isEnabled());
    EXPECT_EQ(m_view->field()->palette().color(QPalette::Text), SayveloColor::ink.color());
    // What had arrived before the cancel stays in the bubble.
    EXPECT_EQ(bubbleText(1), "Hel");
}

TEST_F(AgentChatViewTest, TextIsShownVerbatimAndSelectable)
{
    // Both sides of the chat carry HTML and Markdown. A QLabel left on its automatic format would
    // render the tags, hence the check for plain text below.
    m_chat.reasoner->script({{{test::delta("<b>x</b> and **x**\n- item")}}});
    type("<b>x</b> *y*");
    QTest::keyClick(m_view->field(), Qt::Key_Return);
    ASSERT_TRUE(settled());
    ASSERT_EQ(m_chat.model->messages().size(), 2u);
    EXPECT_EQ(bubbleText(0), "<b>x</b> *y*");
    EXPECT_EQ(bubbleText(1), "<b>x</b> and **x**\n- item");
    for (std::size_t i = 0; i < 2; ++i) {
        const auto *label = m_view->bubble(m_chat.model->messages()[i].id)->textLabel();
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    EXPECT_TRUE(m_view->field()->toPlainText().isEmpty());
}

TEST_F(AgentChatViewTest, ErrorsShowInTheBannerUntilTheNextTurnStreams)
{
    // Without a key for the provider the turn ends in an error instead of a reply.
    m_chat.settings.clear(SettingKeys::openAIAPIKey());
    type("hello");
    QTest::keyClick(m_view->field(), Qt::Key_Return);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(pump([&] { return m_view->errorBanner()->isVisible(); }));
    EXPECT_EQ(m_view->errorText()->text(),
              "No API key set for the openai provider. Open Settings → LLMs.");
    EXPECT_EQ(m_view->errorText()->textFormat(), Qt::PlainText);
    EXPECT_LE(m_view->errorText()->parentWidget()->width(), 500);

    // Storing a key lets the next turn stream, and that alone must remove the banner; nothing here
    // dismisses it.
    m_chat.settings.set(SettingKeys::openAIAPIKey(), std::string("sk-test"));
    m_chat.reasoner->script({{{test::delta("Hi!")}}});
    type("again");
    QTest::keyClick(m_view->field(), Qt::Key_Return);
    ASSERT_TRUE(settled());
    EXPECT_FALSE(m_view->errorBanner()->isVisible());
}

TEST(BubbleShape, TheTightCornerSitsBesideTheAvatar)
{
    const QRectF rect(0, 0, 100, 60);
    // The flag picks the side of the tight corner: true puts it at the top right, false at the top
    // left.
    const auto user = BubbleShape{true}.path(rect);
    const auto assistant = BubbleShape{false}.path(rect);
    // Just inside each top corner: a 4-point corner covers it, a 14-point one does not.
    const QPointF topLeft(1.5, 1.5);
    // Worked for the top left: a radius of 4 has its centre at (4, 4), about 3.5 from (1.5, 1.5),
    // so the point is inside. A radius of 14 has its centre at (14, 14), about 17.7 away, so the
    // point is outside.
    const QPointF topRight(98.5, 1.5);
    EXPECT_TRUE(user.contains(topRight));
    EXPECT_FALSE(user.contains(topLeft));
    EXPECT_TRUE(assistant.contains(topLeft));
    EXPECT_FALSE(assistant.contains(topRight));
    for (const auto &path : {user, assistant}) {
        // The bottom corners are wide in both shapes, so neither covers these points.
        EXPECT_FALSE(path.contains(QPointF(1.5, 58.5)));
        EXPECT_FALSE(path.contains(QPointF(98.5, 58.5)));
        EXPECT_TRUE(path.contains(QPointF(50, 30)));
        EXPECT_EQ(path.boundingRect(), rect);
    }
    // The path starts on the top edge where the top left corner ends, so its x is that corner's
    // radius: 14 for the user, 4 for the assistant.
    EXPECT_EQ(user.elementAt(0), QPointF(14, 0));
    EXPECT_EQ(assistant.elementAt(0), QPointF(4, 0));
}

TEST(ChatBubble, SystemMessagesAreACentredLineAndToolMessagesABubble)
{
    // This test has no fixture to create the application, so it does so before the first widget.
    test::qtTestApplication();
    AgentMessage message;
    message.id = "m1";
    message.role = AgentMessage::Role::System;
    message.content = "Saved *note*";
    ChatBubble system(message);
    system.resize(600, system.sizeHint().height());
    system.show();
    QApplication::processEvents();
    // A system line has no bubble, which shows as a null body; other code must check for that
    // before using it.
    EXPECT_EQ(system.body(), nullptr);
    EXPECT_EQ(system.textLabel()->text(), "Saved *note*");
    EXPECT_EQ(system.textLabel()->textFormat(), Qt::PlainText);
    // The row is 600 wide, so its middle is 300; 20 allows for margins and rounding.
    EXPECT_NEAR(system.textLabel()->geometry().center().x(), 300, 20);

    message.role = AgentMessage::Role::Tool;
    message.content.clear();
    ChatBubble tool(message);
    ASSERT_NE(tool.body(), nullptr);
    // Empty text is replaced by one space, so the label keeps the height of a line.
    EXPECT_EQ(tool.textLabel()->text(), " ");
}

TEST_F(AgentChatViewTest, BubblesSitBesideTheirAvatarsInACentredColumn)
{
    // Far wider than the column limit, so that the limit and the centring have an effect.
    m_view->resize(1300, 700);
    m_chat.reasoner->script({{{test::delta("")}}});
    m_chat.reasoner->script({{{test::delta("A reply")}}});
    type("A question");
    QTest::keyClick(m_view->field(), Qt::Key_Return);
    ASSERT_TRUE(settled());
    ASSERT_EQ(m_chat.model->messages().size(), 2u);
    auto *userRow = m_view->bubble(m_chat.model->messages()[0].id);
    auto *replyRow = m_view->bubble(m_chat.model->messages()[1].id);
    // Rows and bubbles have different parents, so their rectangles are comparable only once mapped
    // into the view.
    const auto inView = [&](QWidget *widget) {
        return QRect(widget->mapTo(m_view.get(), QPoint(0, 0)), widget->size());
    };
    // The column is at most 760 wide and centred.
    const QRect userRect = inView(userRow);
    // The row may take 728 at most, which leaves 32 of the column's 760 for its sides.
    EXPECT_LE(userRect.width(), 760 - 32);
    EXPECT_NEAR(userRect.center().x(), m_view->messageList()->viewport()->width() / 2, 20);
    // User: bubble then avatar at the right edge; reply: avatar at the left edge then bubble.
    const QRect userBody = inView(userRow->body());
    const QRect replyBody = inView(replyRow->body());
    EXPECT_GT(userBody.left(), userRect.left() + 60);
    // 8 is the gap and 28 the avatar. The sum is exact because both sides use QRect's right(),
    // which lies one pixel short of the true edge in each case.
    EXPECT_EQ(userBody.right() + 8 + 28, userRect.right());
    EXPECT_EQ(replyBody.left(), inView(replyRow).left() + 28 + 8);
    // Both hug their one line of text: the same height, as an empty bubble would have.
    EXPECT_EQ(userBody.height(), replyBody.height());
    // Stretched to the row the bubble would be far wider; 300 is a loose bound for two short
    // words.
    EXPECT_LT(replyBody.width(), 300);
}

TEST_F(AgentChatViewTest, AnEmptyReplyKeepsTheHeightOfOneLine)
{
    // The first turn ends with a line of text; the second sends nothing and is held open, so its
    // bubble stays empty.
    m_chat.reasoner->script({{{test::delta("One line")}}, {{}, std::nullopt, true}});
    type("first");
    QTest::keyClick(m_view->field(), Qt::Key_Return);
    ASSERT_TRUE(settled());
    type("second");
    QTest::keyClick(m_view->field(), Qt::Key_Return);
    // settled() would time out on the held turn. Each turn adds a question and a reply, so four
    // messages mean that the replies sit at 1 and 3.
    ASSERT_TRUE(pump([&] { return m_chat.model->messages().size() == 4; }));
    QApplication::processEvents();
    auto *filled = m_view->bubble(m_chat.model->messages()[1].id)->body();
    auto *empty = m_view->bubble(m_chat.model->messages()[3].id)->body();
    EXPECT_EQ(m_view->bubble(m_chat.model->messages()[3].id)->textLabel()->text(), " ");
    EXPECT_EQ(empty->height(), filled->height());
}

TEST_F(AgentChatViewTest, OnlyAnAppendedMessageScrollsTheList)
{
    std::string longText;
    // Forty lines are taller than the 640 window, so the list has something to scroll.
    for (int i = 0; i < 40; ++i) {
        longText += "Line " + std::to_string(i) + "\n";
    }
    // The second reply starts empty and brings its eighty lines only on release(), which separates
    // the append from the growth.
    m_chat.reasoner->script({{{test::delta(longText)}},
                             {{}, std::nullopt, true, {test::delta(longText + longText)}}});
    type("first");
    QTest::keyClick(m_view->field(), Qt::Key_Return);
    ASSERT_TRUE(settled());
    auto *bar = m_view->messageList()->verticalScrollBar();
    // Asking for a range as well keeps a list that is not laid out yet, with value and target both
    // at zero, from passing.
    ASSERT_TRUE(pump([&] { return bar->maximum() > 0 && bar->value() == m_view->scrollTargetForTesting(); }));

    // The next message and its empty reply bring the reply's bottom edge into view.
    const int before = bar->value();
    type("second");
    QTest::keyClick(m_view->field(), Qt::Key_Return);
    ASSERT_TRUE(pump([&] { return m_chat.model->messages().size() == 4; }));
    ASSERT_TRUE(pump([&] { return bar->value() == m_view->scrollTargetForTesting(); }));
    const int atAppend = bar->value();
    EXPECT_GT(atAppend, before);
    auto *reply = m_view->bubble(m_chat.model->messages()[3].id);
    // The reply's bottom edge, in viewport coordinates, falls exactly on the viewport's lower
    // edge.
    EXPECT_EQ(reply->mapTo(m_view->messageList()->viewport(), QPoint(0, reply->height())).y(),
              m_view->messageList()->viewport()->height());

    // Text streaming into that reply grows the list but leaves it where it is.
    m_chat.reasoner->release();
    ASSERT_TRUE(settled());
    // Growth of more than 200 proves that the new text was laid out; without it an unmoved bar
    // would say nothing.
    ASSERT_TRUE(pump([&] { return bar->maximum() > atAppend + 200; }));
    // Gives a late scroll the time to happen before the position is compared.
    QTest::qWait(50);
    EXPECT_EQ(bar->value(), atAppend);
}

TEST_F(AgentChatViewTest, ShowingTheScreenAgainKeepsItsConversation)
{
    // Kept from before the first view goes, to compare after the second one has attached to the
    // same model.
    const auto id = m_chat.model->conversation()->id;
    m_view.reset();
    m_view = std::make_unique<AgentChatView>(*m_chat.model);
    m_view->show();
    EXPECT_TRUE(settled());
    EXPECT_EQ(m_chat.model->conversation()->id, id);
    // A single stored conversation shows that the new view did not start another.
    EXPECT_EQ(m_chat.stores.conversations.list(-1).size(), 1u);
}

TEST_F(AgentChatViewTest, ScreenshotOfAStreamedConversation)
{
    m_view->resize(980, 680);
    // The first reply completes and the second stops in mid-sentence and is held open, so the
    // picture shows a turn in progress.
    m_chat.reasoner->script(
        {{{test::delta("Here is what your notes say about the Lisbon trip:\n\n"
                       "- Flights land Friday at 09:40\n- The hotel is in Alfama, two nights\n"
                       "- **Book** the tram tour before Thursday")}},
         {{test::delta("Saved it as a note called \"Lisbon packing\". Want me to add")},
          std::nullopt,
          true}});
    type("What did I plan for the Lisbon trip?");
    QTest::keyClick(m_view->field(), Qt::Key_Return);
    ASSERT_TRUE(settled());
    type("Save a packing list for it");
    QTest::keyClick(m_view->field(), Qt::Key_Return);
    // Waiting for the fourth message alone could catch the reply while it is still empty.
    ASSERT_TRUE(pump([&] {
        return m_chat.model->messages().size() == 4 &&
               !m_chat.model->messages()[3].content.empty();
    }));
    type("Also remind me about the adapter");
    QTest::qWait(400);
    test::saveScreenshot(*m_view, "chat");

    // The held turn has to end first, since Return sends nothing while a reply is streaming.
    m_chat.model->cancelTurn();
    m_chat.settings.clear(SettingKeys::openAIAPIKey());
    type("And the weather?");
    QTest::keyClick(m_view->field(), Qt::Key_Return);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(pump([&] { return m_view->errorBanner()->isVisible(); }));
    QTest::qWait(400);
    test::saveScreenshot(*m_view, "chat-error");
}

TEST(ChatDetailContainer, TheChatSectionRunsOverTheCompositionRoot)
{
    test::qtTestApplication();
    test::TempDir folders;
    // Both folders must point into the temporary directory before the environment below is built,
    // so the test keeps its data apart from the user's own.
    test::ScopedEnv data{"XDG_DATA_HOME", (folders.path() / "data").c_str()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (folders.path() / "config").c_str()};
    ManualMainQueue queue;
    AppPlatform platform;
    AppEnvironment env(queue, platform);
    const auto screens = mainScreens(env);
    const auto *factory = screens.screen(SidebarSection::Chat);
    ASSERT_NE(factory, nullptr);
    // The factory is called without a parent, so nothing else owns the widget and the test has to.
    std::unique_ptr<QWidget> screen((*factory)(nullptr));
    auto *container = qobject_cast<ChatDetailContainer *>(screen.get());
    ASSERT_NE(container, nullptr);
    screen->resize(900, 640);
    screen->show();
    // Turns the queue and Qt's events in the same way as the fixture's pump, but over the queue
    // given to this environment.
    const auto pump = [&](const std::function<bool()> &condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            queue.runUntil(condition, std::chrono::milliseconds(5));
            QApplication::processEvents();
        }
        return condition();
    };
    auto &model = container->viewModel();
    ASSERT_TRUE(pump([&] { return model.conversation().has_value(); }));

    // No key is stored anywhere: the message is kept and the banner says what to do.
    container->chatView()->field()->setPlainText("hello");
    QTest::mouseClick(container->chatView()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return model.state().is(State::Kind::Error); }));
    EXPECT_EQ(model.state().message(),
              "No API key set for the openai provider. Open Settings → LLMs.");
    // Read from the store rather than the model: the message survived the failed turn, and no
    // empty reply was saved next to it.
    const auto stored = env.conversationsStore().messages(model.conversation()->id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].content, "hello");
    // The screen goes while the environment and queue it runs on still exist; container and model
    // dangle from here on.
    screen.reset();
}

} // namespace
} // namespace sayvelo
