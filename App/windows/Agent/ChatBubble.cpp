// Chat rows, their bubbles, avatars and the typing dots.
#include "Agent/ChatBubble.hpp"

#include "Agent/BubbleShape.hpp"

#include <DesignSystem/AnimationClock.hpp>
#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/ShadowPainter.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sayvelo {
namespace {

// Builds and paints the rows of the chat. The row constructor picks a layout by role and puts a
// text label inside a body widget, which sizes itself by measuring that label and paints the
// surface behind it. Text reaches the label through setContent, both at construction and on later
// updates, and the body is then measured again. The typing row shares the surface painting but
// holds dots animated by the shared clock, which they request only while shown.
constexpr int kAvatarSize = 28;
constexpr int kSideInset = 60;
constexpr int kPadX = 16;
constexpr int kPadY = 12;
constexpr double kUserBacking = 0.7;
constexpr double kAssistantBacking = 0.4;

// Scales the alpha the colour already has instead of replacing it: a colour with alpha 0.5 at
// opacity 0.4 ends at 0.2.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// The bubble surface: the white backing clipped to the bubble outline, its hairline and the
// card shadow. Children lay out inside its padding.
void paintBubble(QWidget &widget, bool isUser, double backing, bool withShadow)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset keeps the 1-wide hairline, which straddles the outline, inside the
    // widget. The bottom gives up one unit more, which the body makes up for with the extra 1 in
    // its bottom margin and height.
    const QRectF shape = QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    // The shadow goes down first so that the two fills lie over it.
    if (withShadow) {
        paintShadow(painter, shape, BubbleShape::kRadius, shadowCard());
    }
    const auto outline = BubbleShape{isUser}.path(shape);
    // The translucent material over the page, then the white at the row's opacity.
    painter.fillPath(outline, withOpacity(SayveloColor::glassBackground, 0.5));
    painter.fillPath(outline, withOpacity(Qt::white, backing));
    painter.setPen(QPen(SayveloColor::hairline.color(), 1));
    painter.drawPath(outline);
}

// The bubble of one message: as wide as its longest line, wrapping when the row is narrower.
class BubbleBody : public QWidget {
public:
    // Adding the label to this layout moves it from the row to this widget. The height-for-width
    // policy makes the row's layout ask heightForWidth, so the bubble grows taller when its text
    // wraps.
    BubbleBody(bool isUser, QLabel *text, QWidget *parent)
        : QWidget(parent), m_isUser(isUser), m_text(text)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(kPadX, kPadY, kPadX, kPadY + 1);
        layout->addWidget(text);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Measures each newline-separated line unwrapped and takes the widest. A widest line of 100
    // gives 100 + 32 + 2 = 134; the height is then worked out for a text width of 100 while the
    // layout gives the label 102, so the spare 2 absorbs small measuring differences.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(m_text->font());
        int widest = 0;
        for (const auto &line : m_text->text().split(QLatin1Char('\n'))) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        const int width = widest + 2 * kPadX + 2;
        return {width, heightForWidth(width)};
    }
    // At 56 wide the bubble can be squeezed well below its preferred width, which is what makes
    // long lines wrap in a narrow row.
    QSize minimumSizeHint() const override { return {2 * kPadX + 24, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Must mirror sizeHint and the layout margins: 12 above and 13 below add 25 to the label's
        // height. Widths of 34 or less would leave no text width, so the label is asked for at
        // least 1.
        return m_text->heightForWidth(std::max(1, width - 2 * kPadX - 2)) + 2 * kPadY + 1;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        paintBubble(*this, m_isUser, m_isUser ? kUserBacking : kAssistantBacking, true);
    }

private:
    bool m_isUser;
    QLabel *m_text;
};

enum class AvatarKind { User, Assistant, Tool };

class Avatar : public QWidget {
public:
    Avatar(AvatarKind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
    {
        setFixedSize(kAvatarSize, kAvatarSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QString symbol;
        QColor glyph;
        if (m_kind == AvatarKind::User) {
            QLinearGradient fill(circle.topLeft(), circle.bottomRight());
            fill.setColorAt(0, SayveloColor::ctaBackground.color());
            fill.setColorAt(1, SayveloColor::inkHover.color());
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawEllipse(circle);
            symbol = QStringLiteral("person.fill");
            glyph = SayveloColor::ctaForeground.color();
        } else {
            const QColor tint = m_kind == AvatarKind::Assistant ? SayveloColor::accent.color()
                                                                : SayveloColor::statusBusy.color();
            painter.setPen(QPen(SayveloColor::hairline.color(), 1));
            painter.setBrush(withOpacity(tint, 0.12));
            painter.drawEllipse(circle);
            symbol = m_kind == AvatarKind::Assistant ? QStringLiteral("sparkles")
                                                     : QStringLiteral("wrench.adjustable");
            glyph = tint;
        }
        const qreal ratio = devicePixelRatioF();
        // The glyph is requested in device pixels and drawn in logical units to stay sharp on
        // scaled screens: at ratio 1.5 the request is 18, and an 18-pixel pixmap is drawn 12 wide.
        const auto icon = SymbolIcon::pixmap(symbol, int(std::lround(12 * ratio)), glyph, ratio);
        if (!icon.isNull()) {
            const QSizeF size = QSizeF(icon.size()) / ratio;
            painter.drawPixmap(QRectF(QPointF((width() - size.width()) / 2,
                                              (height() - size.height()) / 2),
                                      size),
                               icon, QRectF(icon.rect()));
        }
    }

private:
    AvatarKind m_kind;
};

// Three dots whose opacity eases up and down, each a little after the one before it.
class TypingDots : public QWidget {
public:
    explicit TypingDots(QWidget *parent) : QWidget(parent)
    {
        // The width is 32 + 15 + 8 = 55: padding, three dots of 5 and two gaps of 4. This must
        // match the 9-unit step in paintEvent, where the last dot spans 34 to 39 and leaves 16 on
        // the right.
        setFixedSize(2 * kPadX + 3 * 5 + 2 * 4, 2 * kPadY + 13);
        connect(&AnimationClock::shared(), &AnimationClock::ticked, this,
                [this] { update(); });
    }
    // Releases the clock if the dots are destroyed while still showing. By the time the QWidget
    // destructor runs, the hideEvent override here can no longer be reached.
    ~TypingDots() override
    {
        if (m_ticking) {
            AnimationClock::shared().requestTicks(false);
        }
    }

protected:
    void showEvent(QShowEvent *) override { setTicking(true); }
    void hideEvent(QHideEvent *) override { setTicking(false); }
    void paintEvent(QPaintEvent *) override
    {
        paintBubble(*this, false, kAssistantBacking, false);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const double now = AnimationClock::shared().nowSeconds();
        const double y = (height() - 5) / 2.0;
        for (int i = 0; i < 3; ++i) {
            // 0.6 s each way, eased, staggered by 0.15 s: between the resting 0.45 and a third.
            const double t = std::fmod(std::max(0.0, now - 0.15 * i), 1.2) / 0.6;
            const double phase = t <= 1 ? t : 2 - t;
            const double eased = 0.5 - 0.5 * std::cos(phase * M_PI);
            painter.setBrush(withOpacity(SayveloColor::muted, 0.45 - 0.3 * eased));
            painter.drawEllipse(QRectF(kPadX + i * 9.0, y, 5, 5));
        }
    }

private:
    // Forwards only real changes, so repeated show or hide events never stack requests and each
    // start is matched by one stop.
    void setTicking(bool ticking)
    {
        if (ticking != m_ticking) {
            m_ticking = ticking;
            AnimationClock::shared().requestTicks(ticking);
        }
    }
    bool m_ticking = false;
};

QLabel *plainLabel(const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // QLabel detects rich text by default, so without this a message containing HTML tags would be
    // rendered instead of shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
    return label;
}

} // namespace

// A system message returns early and leaves m_body null, which setContent allows for. Both
// branches call setContent last because it needs m_text to exist.
ChatBubble::ChatBubble(const AgentMessage &message, QWidget *parent)
    : QWidget(parent), m_id(message.id), m_role(message.role)
{
    setObjectName(QStringLiteral("chatBubble"));
    auto *row = new QHBoxLayout(this);
    if (m_role == AgentMessage::Role::System) {
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(6);
        auto *icon = new QLabel(this);
        icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 12,
                                           SayveloColor::statusOnline.color()));
        m_text = plainLabel(systemFont(11, QFont::Medium), SayveloColor::muted.color(), this);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Equal stretches on both sides keep the icon and text centred together.
        row->addStretch(1);
        row->addWidget(icon);
        row->addWidget(m_text);
        row->addStretch(1);
        setContent(message.content);
        return;
    }
    const bool isUser = m_role == AgentMessage::Role::User;
    m_text = plainLabel(systemFont(13), SayveloColor::ink.color(), this);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setCursor(Qt::IBeamCursor);
    m_body = new BubbleBody(isUser, m_text, this);
    m_body->setObjectName(QStringLiteral("chatBubbleBody"));
    row->setSpacing(8);
    if (isUser) {
        // The inset and the stretch sit on the side away from the avatar, mirrored in the other
        // branch. In a row 400 wide the body can take at most 400 - 60 - 8 - 28 = 304.
        row->setContentsMargins(kSideInset, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(m_body, 0, Qt::AlignTop);
        row->addWidget(new Avatar(AvatarKind::User, this), 0, Qt::AlignTop);
    } else {
        row->setContentsMargins(0, 0, kSideInset, 0);
        row->addWidget(new Avatar(m_role == AgentMessage::Role::Tool ? AvatarKind::Tool
                                                                     : AvatarKind::Assistant,
                                  this),
                       0, Qt::AlignTop);
        row->addWidget(m_body, 0, Qt::AlignTop);
        row->addStretch(1);
    }
    setContent(message.content);
}

void ChatBubble::setContent(const std::string &content)
{
    // An empty reply keeps the height of one line.
    const auto text = content.empty() ? QStringLiteral(" ") : QString::fromStdString(content);
    // Skips the relayout when nothing changed. A new label's text is empty while the text here has
    // at least a space, so the first call always goes through.
    if (text == m_text->text()) {
        return;
    }
    m_text->setText(text);
    if (m_body) {
        // The body's size is computed from the label's text, so the row's layout has to be told to
        // ask for it again.
        m_body->updateGeometry();
    }
}

// Returns a plain widget, not a ChatBubble, so it has no message id or content to update. The dots
// start and stop with the row's visibility.
QWidget *ChatBubble::typing(QWidget *parent)
{
    auto *rowWidget = new QWidget(parent);
    rowWidget->setObjectName(QStringLiteral("chatTypingRow"));
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, kSideInset, 0);
    row->setSpacing(8);
    row->addWidget(new Avatar(AvatarKind::Assistant, rowWidget), 0, Qt::AlignTop);
    row->addWidget(new TypingDots(rowWidget), 0, Qt::AlignTop);
    row->addStretch(1);
    return rowWidget;
}

} // namespace sayvelo
