// The preview card's layout and background.
#include "Overlays/TranscriptionPreviewView.hpp"

#include "Overlays/ElidedTextLabel.hpp"

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/Shapes.hpp>
#include <DesignSystem/SymbolIcon.hpp>
#include <LocalizationKit/TextLookup.hpp>

#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace sayvelo {

namespace {

// Builds the preview card from a title, a close button, elided text and a copy button, and places
// them by hand. The two buttons only call the callbacks given at construction. `preferredHeight`
// and `resizeEvent` add up the same paddings, header and text height, so a change to the vertical
// arrangement must be made in both. The owner sets the text first and then asks for the height,
// which depends on it.
constexpr double kCornerRadius = 14;
constexpr int kPadding = 12;
constexpr int kSpacing = 8;
constexpr int kMaxLines = 3;

// Called only from the constructor, so the card keeps the wording looked up when it was created.
QString localized(const char *english)
{
    return QString::fromStdString(TextLookup::shared().text(english, english));
}

} // namespace

// Both callbacks must be callable, since a click invokes them without a check. They are copied
// into the connections, which end with the card.
TranscriptionPreviewView::TranscriptionPreviewView(std::function<void()> onCopy,
                                                   std::function<void()> onDismiss,
                                                   QWidget *parent)
    : QWidget(parent)
{
    setObjectName("transcriptionPreview");
    // Placed by hand: the button keeps room for its shadow around the capsule, and that room
    // may overlap the card's padding, which a layout would not allow.
    auto *title = new QLabel(localized("Pasted"), this);
    title->setObjectName("previewTitle");
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = systemFont(11, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    title->setFont(titleFont);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, SayveloColor::sayveloDeep);
    title->setPalette(titlePalette);
    m_title = title;

    auto *close = new QToolButton(this);
    close->setObjectName("previewClose");
    close->setAutoRaise(true);
    // Neither button takes the focus on a click, in keeping with a panel that leaves the keyboard
    // to another application.
    close->setFocusPolicy(Qt::NoFocus);
    close->setCursor(Qt::PointingHandCursor);
    close->setIcon(SymbolIcon::pixmap("xmark", 10, SayveloColor::muted, devicePixelRatioF()));
    close->setIconSize(QSize(10, 10));
    close->setStyleSheet("QToolButton { border: none; background: transparent; padding: 2px; }");
    close->setFixedSize(16, 16);
    connect(close, &QToolButton::clicked, this, [onDismiss] { onDismiss(); });
    m_close = close;

    m_text = new ElidedTextLabel(kMaxLines, this);
    m_text->setObjectName("previewText");
    m_text->setFont(systemFont(13));
    m_text->setColor(SayveloColor::ink);

    auto *copy = new PillButton(localized("Copy"), PillButton::Style::Primary,
                                PillButton::Size::Small, this);
    copy->setObjectName("previewCopy");
    copy->setFocusPolicy(Qt::NoFocus);
    connect(copy, &PillButton::clicked, this, [onCopy] { onCopy(); });
    m_copy = copy;
}

void TranscriptionPreviewView::setText(const QString &text)
{
    m_text->setText(text);
    // A new text can change the label's height while the card keeps its size, in which case Qt
    // sends no resize event. The handler ignores its argument, so null is fine.
    resizeEvent(nullptr);
}

int TranscriptionPreviewView::textHeight(int width) const
{
    // Measures for the width passed in, not the label's current one, which may not be laid out
    // yet. A 380 wide card leaves 380 - 24 = 356 for the text. Empty text still reserves one line.
    const auto lines = ElidedTextLabel::visibleLines(m_text->text(), m_text->font(),
                                                     width - 2 * kPadding, kMaxLines)
                           .size();
    return int(std::max<qsizetype>(lines, 1)) * QFontMetrics(m_text->font()).lineSpacing();
}

int TranscriptionPreviewView::preferredHeight(int width) const
{
    const int header = std::max(m_title->sizeHint().height(), m_close->height());
    // With a header of 16 and three lines of 17, this gives 12 + 16 + 8 + 51 + 8 + 12 = 107 plus
    // the button's minimum height.
    return kPadding + header + kSpacing + textHeight(width) + kSpacing +
           PillButton::minimumHeight(PillButton::Size::Small) + kPadding;
}

void TranscriptionPreviewView::resizeEvent(QResizeEvent *)
{
    const int w = width();
    const int header = std::max(m_title->sizeHint().height(), m_close->height());
    // Title and close button are each centred in the taller one's height: a title 14 high beside
    // the 16 high button starts at 12 + 1 = 13.
    m_title->setGeometry(kPadding, kPadding + (header - m_title->sizeHint().height()) / 2,
                         m_title->sizeHint().width(), m_title->sizeHint().height());
    // The 10 wide icon leaves 3 on each side of the 16 wide button. Moving the button 3 to the
    // right lines the cross itself up with the padding.
    m_close->move(w - kPadding - m_close->width() + 3, kPadding + (header - m_close->height()) / 2);
    const int textTop = kPadding + header + kSpacing;
    m_text->setGeometry(kPadding, textTop, w - 2 * kPadding, textHeight(w));
    // The capsule sits 12 from the bottom and right edges; its shadow room reaches past them.
    const QSize button = m_copy->sizeHint();
    const QMargins room = PillButton::shadowMargins();
    // The button is anchored to the bottom, so spare height opens between text and button. If it
    // were 100 wide with a right shadow room of 4, a 380 wide card would put it at 272, ending at
    // 372, with the capsule ending at 368.
    m_copy->setGeometry(w - kPadding - button.width() + room.right(),
                        height() - kPadding - button.height() + room.bottom(), button.width(),
                        button.height());
}

QPainterPath TranscriptionPreviewView::cardShape(const QRectF &bounds)
{
    // The outline is 1 wide and centred on this path, so the inset of half a pixel keeps the
    // stroke inside the bounds.
    return continuousRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius);
}

void TranscriptionPreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath card = cardShape(QRectF(rect()));
    painter.fillPath(card, SayveloColor::paperElevated.color());
    painter.setPen(QPen(SayveloColor::hairline.color(), 1));
    painter.drawPath(card);
}

} // namespace sayvelo
