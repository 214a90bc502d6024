// The account block at the foot of the sidebar.
#include "Main/ProfileBlock.hpp"

#include "Main/ShellPainting.hpp"

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>

#include <QLinearGradient>
#include <QPainter>

namespace sayvelo {

namespace {
constexpr int kAvatar = 28;
constexpr int kGap = 8;

QFont emailFont()
{
    return systemFont(12, QFont::DemiBold);
}
QFont statusFont()
{
    return systemFont(10);
}
QFont versionFont()
{
    return systemFont(10, QFont::Normal, FontDesign::Monospaced);
}
QFont initialsFont()
{
    return systemFont(11, QFont::DemiBold);
}
// The avatar sets the minimum. Text lines of 15 and 12 pixels need 15 + 1 + 12 = 28, the same as
// the avatar; lines of 17 and 14 need 32 and make the row taller. sizeHint() and paintEvent() both
// use this.
int accountRowHeight()
{
    return std::max(kAvatar, lineHeight(emailFont()) + 1 + lineHeight(statusFont()));
}
} // namespace

ProfileBlock::ProfileBlock(QWidget *parent) : SidebarControl(QStringLiteral("profileBlock"), parent)
{
}

// The e-mail line doubles as the accessible name, because the texts are painted and not held by
// child widgets. Empty initials are a valid value and select the person symbol.
void ProfileBlock::setAccount(const QString &initials, const QString &emailLine,
                              const QString &statusLine)
{
    m_initials = initials;
    m_email = emailLine;
    m_status = statusLine;
    setAccessibleName(emailLine);
    update();
}

void ProfileBlock::setVersion(const QString &version)
{
    m_version = version;
    update();
}

QString ProfileBlock::versionLine() const
{
    // The stored version carries no prefix: "1.2" is shown as "v1.2".
    return QStringLiteral("v") + m_version;
}

QSize ProfileBlock::sizeHint() const
{
    if (isCollapsed()) {
        return QSize(kAvatar, kAvatar);
    }
    // The wider of the two text lines counts; the version line below is not part of the width.
    const int width = kAvatar + kGap +
                      std::max(textWidth(emailFont(), m_email), textWidth(statusFont(), m_status));
    return QSize(width, accountRowHeight() + kGap + lineHeight(versionFont()));
}

void ProfileBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (showsFocusRing()) {
        drawFocusRing(painter, QRectF(rect()).adjusted(-4, -4, 4, 4).intersected(rect()), 8,
                      SayveloColor::sidebarForegroundTertiary);
    }
    // Collapsed, the row is just as tall as the avatar, which therefore sits at the top of the
    // widget.
    const int rowHeight = isCollapsed() ? kAvatar : accountRowHeight();
    const double avatarLeft = isCollapsed() ? (width() - kAvatar) / 2.0 : 0;
    // Centred in the row: one 32 pixels high puts the avatar 2 pixels down.
    const QRectF avatar(avatarLeft, (rowHeight - kAvatar) / 2.0, kAvatar, kAvatar);
    QLinearGradient gradient(avatar.topLeft(), avatar.bottomRight());
    gradient.setColorAt(0, SayveloColor::ctaBackground.color());
    gradient.setColorAt(1, SayveloColor::ctaBackgroundHover.color());
    // Without this the circle would get an outline in the painter's default pen.
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(avatar);
    if (m_initials.isEmpty()) {
        drawSymbol(painter, *this, QStringLiteral("person.fill"), 12,
                   SayveloColor::sidebarForeground, avatar.center());
    } else {
        drawTextLine(painter, avatar, m_initials, initialsFont(), SayveloColor::sidebarForeground,
                     Qt::AlignCenter);
    }
    if (isCollapsed()) {
        return;
    }
    const double textLeft = kAvatar + kGap;
    // From here on this local hides the textWidth() function that sizeHint() calls, so no text can
    // be measured with it below.
    const double textWidth = width() - textLeft;
    const int emailHeight = lineHeight(emailFont());
    // Centres the two lines as one block against the avatar: 24 pixels of text in a row of 28
    // start at 2. When the text sets the row's height, this is 0.
    const double top = (rowHeight - (emailHeight + 1 + lineHeight(statusFont()))) / 2.0;
    drawTextLine(painter, QRectF(textLeft, top, textWidth, emailHeight), m_email, emailFont(),
                 SayveloColor::sidebarForeground);
    drawTextLine(painter,
                 QRectF(textLeft, top + emailHeight + 1, textWidth, lineHeight(statusFont())),
                 m_status, statusFont(), SayveloColor::sidebarForegroundMuted);
    // Starts at the left edge under the avatar, not in the text column. Its offset of row height
    // plus gap matches the height that sizeHint() asks for.
    drawTextLine(painter, QRectF(0, rowHeight + kGap, width(), lineHeight(versionFont())),
                 versionLine(), versionFont(), SayveloColor::sidebarForegroundTertiary);
}

} // namespace sayvelo
