// The chat screen's layout and its wiring to the view model.
#include "Agent/AgentChatView.hpp"

#include "Agent/ChatBubble.hpp"
#include "Agent/ChatComposerButton.hpp"

#include <Agent/ChatComposerState.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/ShadowPainter.hpp>
#include <DesignSystem/Shapes.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <LocalizationKit/L10n.hpp>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace sayvelo {
namespace {

// Draws a chat screen of message list, error banner and composer, and keeps it in step with the
// view model. User input goes to the model through setDraft, send and cancelTurn; changes return
// through one observer, which onModelChanged routes to syncMessages, syncState or syncDraft. The
// constructor registers the observer and then runs all three, since earlier changes are not
// replayed. Typing and draft updates would feed each other, so m_writingDraft and a text
// comparison break that loop. The model is held by reference and must outlive the view.
constexpr int kColumnWidth = 760;
constexpr int kComposerWidth = 500;

QColor withOpacity(QColor color, double opacity)
{
    // Scales the alpha the colour already has instead of replacing it: 0.5 with an opacity of 0.08
    // becomes 0.04.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// A plain-text field one to four lines tall; Return submits, Shift+Return breaks the line.
class ComposerField : public QPlainTextEdit {
public:
    explicit ComposerField(QWidget *parent) : QPlainTextEdit(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Tab leaves the field instead of inserting a tab character.
        setTabChangesFocus(true);
        setFont(systemFont(14));
        document()->setDocumentMargin(2);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
        // Catches typed text, text set by code and changed wrapping alike. The direct call below
        // gives the empty field its height before any signal arrives.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                this, [this] { fitHeight(); });
        fitHeight();
    }
    // May be left empty; Return is then swallowed without effect.
    std::function<void()> onSubmit;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Only Shift lets Return through to the base class, so Return with Ctrl alone also
        // submits. Returning early keeps the line break out of the text.
        if (isReturn && !(event->modifiers() & Qt::ShiftModifier)) {
            if (onSubmit) {
                onSubmit();
            }
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QPlainTextEdit::resizeEvent(event);
        // A new width can wrap the text differently, so the lines are counted again after the base
        // class has handled the resize.
        fitHeight();
    }

private:
    void fitHeight()
    {
        const QFontMetrics metrics(font());
        // A plain-text document layout reports its height in lines, not pixels, so wrapped lines
        // count too. An empty result still gives one line.
        const int wanted = int(document()->documentLayout()->documentSize().height());
        const int lines = std::clamp(wanted, 1, 4);
        // Beyond four lines the field scrolls instead of growing.
        setVerticalScrollBarPolicy(wanted > 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // With a line spacing of 17, three lines give 3 * 17 + 2 * 2 + 0 + 2 = 57 pixels; the
        // frame adds nothing because it is switched off.
        const int height = lines * metrics.lineSpacing() + 2 * int(document()->documentMargin()) +
                           frameWidth() * 2 + 2;
        // Setting the height triggers resizeEvent, which calls this method again; the comparison
        // ends that round trip.
        if (height != this->height()) {
            setFixedHeight(height);
        }
    }
};

// The capsule behind the field and button. Its floating shadow reaches beyond it, so the
// screen paints that underneath.
class ComposerCapsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto outline = capsulePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // Paper goes down first, so the glass colour blends with it and not with the shadow
        // painted underneath.
        painter.fillPath(outline, SayveloColor::paper.color());
        painter.fillPath(outline, SayveloColor::glassBackground.color());
        painter.setPen(QPen(SayveloColor::border.color(), 1));
        painter.drawPath(outline);
    }
};

// The error banner's tinted, outlined card.
class BannerCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
        painter.fillPath(shape, SayveloColor::paper.color());
        // A light tint over solid paper, which keeps the banner's text readable on a known
        // background.
        painter.fillPath(shape, withOpacity(SayveloColor::recording, 0.08));
        painter.setPen(QPen(withOpacity(SayveloColor::recording, 0.18), 1));
        painter.drawPath(shape);
    }
};

// A row that keeps its content centred and no wider than `width`.
QWidget *centred(QWidget *content, int width, QMargins margins, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(margins);
    row->setSpacing(0);
    // The content takes all the room up to this limit and the outer stretches share the rest: in a
    // row 1000 wide without margins, a limit of 760 leaves 120 on each side.
    content->setMaximumWidth(width);
    content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
    row->addStretch(0);
    row->addWidget(content, 1);
    row->addStretch(0);
    return holder;
}

} // namespace

AgentChatView::AgentChatView(AgentViewModel &model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("agentChatView"));
    setMinimumSize(520, 420);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, SayveloColor::paper.color());
    setPalette(palette);

    auto *screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(0);

    // Message list: a centred column at most 760 wide.
    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("chatMessageList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Makes the content follow the viewport's width, so the column narrows with the window instead
    // of needing the disabled horizontal bar.
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QWidget(content);
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(12);
    // Stays in the column for good as the marker before which syncMessages inserts bubbles; it is
    // shown and hidden, not recreated.
    m_typingRow = ChatBubble::typing(column);
    m_typingRow->hide();
    m_column->addWidget(m_typingRow);
    // Takes up the spare height, so a short conversation stays at the top.
    m_column->addStretch(1);
    auto *contentRow = new QVBoxLayout(content);
    contentRow->setContentsMargins(0, 0, 0, 0);
    contentRow->addWidget(centred(column, kColumnWidth, {}, content));
    // The content gets its layout before this call, as QScrollArea requires; the scroll area then
    // owns it.
    m_list->setWidget(content);
    screen->addWidget(m_list, 1);

    // Error banner.
    auto *card = new BannerCard(this);
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(12, 8, 12, 8);
    cardRow->setSpacing(8);
    auto *icon = new QLabel(card);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.circle.fill"), 14,
                                       SayveloColor::recording.color()));
    m_bannerText = new QLabel(card);
    m_bannerText->setObjectName(QStringLiteral("chatErrorText"));
    // Shows the message literally, even if it contains something that looks like markup.
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setWordWrap(true);
    m_bannerText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_bannerText->setFont(systemFont(12));
    QPalette textPalette = m_bannerText->palette();
    textPalette.setColor(QPalette::WindowText, SayveloColor::ink.color());
    m_bannerText->setPalette(textPalette);
    cardRow->addWidget(icon, 0, Qt::AlignVCenter);
    cardRow->addWidget(m_bannerText, 1);
    // Keeps the outer holder, not the card, so hiding the banner also removes its margins.
    m_banner = centred(card, kComposerWidth, QMargins(16, 0, 16, 8), this);
    m_banner->setObjectName(QStringLiteral("chatErrorBanner"));
    m_banner->hide();
    screen->addWidget(m_banner);

    // Composer.
    auto *capsule = new ComposerCapsule(this);
    m_capsule = capsule;
    auto *capsuleRow = new QHBoxLayout(capsule);
    capsuleRow->setContentsMargins(12, 6, 6, 6);
    capsuleRow->setSpacing(6);
    auto *field = new ComposerField(capsule);
    field->setObjectName(QStringLiteral("chatComposerField"));
    field->setPlaceholderText(QString::fromStdString(L10n::Agent::composePlaceholder()));
    field->onSubmit = [this] { submit(); };
    m_field = field;
    m_send = new ChatComposerButton(ChatComposerButton::Kind::Send, capsule);
    m_send->setObjectName(QStringLiteral("chatSendButton"));
    m_cancel = new ChatComposerButton(ChatComposerButton::Kind::Cancel, capsule);
    m_cancel->setObjectName(QStringLiteral("chatCancelButton"));
    capsuleRow->addWidget(m_field, 1, Qt::AlignVCenter);
    // Send and Cancel are both in the row, but syncState shows one at a time, so they appear to
    // share a place.
    capsuleRow->addWidget(m_send, 0, Qt::AlignVCenter);
    capsuleRow->addWidget(m_cancel, 0, Qt::AlignVCenter);
    screen->addWidget(centred(capsule, kComposerWidth, QMargins(0, 0, 0, 24), this));

    // One animation is reused for all scrolling, so two can't pull the bar in different
    // directions.
    m_scroll = new QPropertyAnimation(m_list->verticalScrollBar(), "value", this);
    m_scroll->setDuration(350);
    m_scroll->setEasingCurve(QEasingCurve::InOutQuad);

    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        // Text written by syncDraft came from the model and is not sent back to it.
        if (!m_writingDraft) {
            m_model.setDraft(m_field->toPlainText().toStdString());
        }
    });
    connect(m_send, &QAbstractButton::clicked, this, [this] { m_model.run(m_model.send()); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_model.cancelTurn(); });
    m_observer = m_model.addObserver([this](AgentViewModel::Change change) { onModelChanged(change); });

    syncDraft();
    syncMessages();
    syncState();
}

AgentChatView::~AgentChatView()
{
    m_model.removeObserver(m_observer);
}

// Searches the rows in order and gives null for an unknown id. The pointer is good only until
// syncMessages removes that row.
ChatBubble *AgentChatView::bubble(const std::string &id) const
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                    [&](const ChatBubble *row) { return row->messageID() == id; });
    return found == m_rows.end() ? nullptr : *found;
}

void AgentChatView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The capsule sits inside a centring holder, so its position has to be mapped into this view.
    // Half its height as radius gives the shadow the same round ends.
    const QRectF capsule(m_capsule->mapTo(this, QPoint(0, 0)), QSizeF(m_capsule->size()));
    paintShadow(painter, capsule, capsule.height() / 2, shadowFloat());
}

void AgentChatView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing the view again keeps an existing conversation; a new one is started only when there
    // is none.
    if (!m_model.conversation()) {
        m_model.run(m_model.startNewConversation());
    }
}

void AgentChatView::onModelChanged(AgentViewModel::Change change)
{
    switch (change) {
    case AgentViewModel::Change::Messages:
        syncMessages();
        return;
    case AgentViewModel::Change::State:
        syncState();
        return;
    case AgentViewModel::Change::Draft:
        // The composer's state is worked out from the model, so a new draft also calls for a fresh
        // look at whether sending is blocked.
        syncDraft();
        syncState();
        return;
    case AgentViewModel::Change::Conversation:
        return;
    }
}

void AgentChatView::syncMessages()
{
    const auto &messages = m_model.messages();
    // Rows are kept by message id: a reply streaming into its bubble only changes that text;
    // a different list (a new conversation) rebuilds the rows.
    std::size_t keep = 0;
    // Finds the longest matching start of both lists. With rows a, b and messages a, b, c, keep
    // ends at 2 and one row is added; with a single message x it ends at 0 and both rows go.
    while (keep < m_rows.size() && keep < messages.size() &&
           m_rows[keep]->messageID() == messages[keep].id) {
        m_rows[keep]->setContent(messages[keep].content);
        ++keep;
    }
    while (m_rows.size() > keep) {
        // Deleting the widget also takes it out of the layout, so only the pointer is left to
        // drop.
        delete m_rows.back();
        m_rows.pop_back();
    }
    for (std::size_t i = keep; i < messages.size(); ++i) {
        auto *row = new ChatBubble(messages[i], m_typingRow->parentWidget());
        // Inserting before the typing row keeps message order and leaves the indicator below the
        // newest bubble.
        m_column->insertWidget(m_column->indexOf(m_typingRow), row);
        m_rows.push_back(row);
    }
    // Scrolls on a changed count only, so text streaming into an existing bubble does not pull the
    // list away from where the user is reading.
    if (messages.size() != m_shownCount) {
        m_shownCount = messages.size();
        if (!messages.empty()) {
            // After the new row has its size.
            QTimer::singleShot(0, this, [this] { scrollToLastMessage(); });
        }
    }
}

void AgentChatView::scrollToLastMessage()
{
    // The call arrives through a timer, and the list may have been emptied since.
    if (m_rows.empty()) {
        return;
    }
    // Settle every pending layout first, so the list's height and scroll range include the row.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto *last = m_rows.back();
    const int bottom = last->mapTo(m_list->widget(), QPoint(0, last->height())).y();
    auto *bar = m_list->verticalScrollBar();
    // Puts the last row's bottom at the viewport's bottom: 1500 with a viewport of 600 gives 900.
    // A list shorter than the viewport gives a negative number, which the clamp turns into the
    // bar's minimum.
    m_scrollTarget = std::clamp(bottom - m_list->viewport()->height(), bar->minimum(), bar->maximum());
    // Stops a running scroll and starts from the bar's present value, so a second message arriving
    // midway continues smoothly.
    m_scroll->stop();
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(m_scrollTarget);
    m_scroll->start();
}

void AgentChatView::syncState()
{
    const auto composer = ChatComposerState::of(m_model);
    m_typingRow->setVisible(composer.streaming);
    m_send->setVisible(!composer.streaming);
    m_cancel->setVisible(composer.streaming);
    m_send->setBlocked(composer.sendBlocked);
    QPalette palette = m_field->palette();
    // Streaming only mutes the text; the field stays editable, so the next message can be typed
    // meanwhile.
    palette.setColor(QPalette::Text, composer.streaming ? SayveloColor::mutedSoft.color()
                                                        : SayveloColor::ink.color());
    palette.setColor(QPalette::PlaceholderText, SayveloColor::mutedSoft.color());
    m_field->setPalette(palette);
    const auto &state = m_model.state();
    const bool error = state.is(AgentViewModel::State::Kind::Error);
    // Clears the text when there is no error, so an old message can't linger in the hidden banner.
    m_bannerText->setText(error ? QString::fromStdString(state.message()) : QString());
    m_banner->setVisible(error);
}

void AgentChatView::syncDraft()
{
    const auto draft = QString::fromStdString(m_model.draft());
    // While the user types, the model already has this text, and the early return matters:
    // setPlainText would reset the cursor and the undo history.
    if (m_field->toPlainText() == draft) {
        return;
    }
    // setPlainText emits textChanged before it returns, so the flag has to surround the call.
    m_writingDraft = true;
    m_field->setPlainText(draft);
    m_field->moveCursor(QTextCursor::End);
    m_writingDraft = false;
}

void AgentChatView::submit()
{
    // Return while a reply streams sends nothing; a blank draft reaches the model, which ignores it.
    if (ChatComposerState::of(m_model).streaming) {
        return;
    }
    m_model.run(m_model.send());
}

} // namespace sayvelo
