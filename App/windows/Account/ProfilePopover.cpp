// Laying out and refreshing the profile popover.
#include "Account/ProfilePopover.hpp"

#include "Account/AccountAvatar.hpp"
#include "Account/FilledLine.hpp"
#include "Account/PopoverRowButton.hpp"
#include "Settings/SettingsPane.hpp"

#include <Account/ProfileCard.hpp>
#include <Sync/AuthState.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/Shapes.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace sayvelo {

namespace {

// Lays out a header, two navigation rows and a footer once, then refreshes the header alone:
// showHeader runs at construction and on each notification from the auth state, reading the
// session anew. The rows talk to the outside through the two callbacks, and the version is fixed
// at construction. The destructor unregisters the observer, so the auth state must outlive this
// widget.
constexpr int kWidth = 268;
constexpr double kRadius = 14;

QLabel *textLabel(const QFont &font, const ColorToken &color)
{
    return SettingsPane::label(QString(), font, color);
}

// A separator inset by 10 pixels on each side. The margins need a holder because the column itself
// has none; at 268 pixels the line is 248 long.
QWidget *hairline()
{
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(filledLine(SayveloColor::hairline));
    return holder;
}

} // namespace

ProfilePopover::ProfilePopover(AuthState &authState, QString version,
                               std::function<void(SidebarSection)> select,
                               std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent), m_authState(authState)
{
    setObjectName(QStringLiteral("profilePopover"));
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 12);
    header->setSpacing(10);
    // The 30 here is also subtracted in showHeader's text width, as are the header's margins and
    // spacing; change them together.
    m_avatar = new AccountAvatar(30, 12, 13);
    header->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_name = textLabel(systemFont(13, QFont::DemiBold), SayveloColor::ink);
    m_name->setObjectName(QStringLiteral("profileName"));
    m_email = textLabel(systemFont(11), SayveloColor::muted);
    m_email->setObjectName(QStringLiteral("profileEmail"));
    // Long names and addresses are cut within their line rather than widening the popover.
    m_name->setMinimumWidth(1);
    m_email->setMinimumWidth(1);
    lines->addWidget(m_name);
    lines->addWidget(m_email);
    header->addLayout(lines, 1);
    column->addLayout(header);
    column->addWidget(hairline());

    auto *rows = new QVBoxLayout;
    rows->setContentsMargins(6, 6, 6, 6);
    rows->setSpacing(2);
    // Counting the 6-pixel margin around the rows, labels start 6 + 10 + 18 + 10 = 44 pixels from
    // the popover's edge.
    const PopoverRowButton::Look look{SayveloColor::ink, 13, 18, systemFont(13, QFont::Medium),
                                      QMargins(10, 8, 10, 8), 10, 8};
    const std::pair<SidebarSection, const char *> targets[] = {
        {SidebarSection::Settings, "gearshape"}, {SidebarSection::Account, "person.crop.circle"}};
    for (const auto &[section, symbol] : targets) {
        // The length is passed along with the data, so the conversion does not depend on a
        // terminating null.
        auto *row = new PopoverRowButton(QString::fromLatin1(symbol),
                                         QString::fromUtf8(title(section).data(),
                                                           int(title(section).size())),
                                         look);
        row->setObjectName(QStringLiteral("row-") +
                           QString::fromUtf8(rawValue(section).data(), int(rawValue(section).size())));
        // Everything is captured by value because the constructor's arguments are gone by the time
        // of a click. Selecting comes first: dismissing may delete the popover, and with it this
        // row and the captured callbacks, so nothing may follow it.
        connect(row, &QAbstractButton::clicked, this, [select, dismiss, section = section] {
            select(section);
            dismiss();
        });
        rows->addWidget(row);
    }
    column->addLayout(rows);
    column->addWidget(hairline());

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(14, 10, 14, 10);
    auto *versionLine = textLabel(systemFont(10, QFont::Normal, FontDesign::Monospaced),
                                  SayveloColor::mutedSoft);
    versionLine->setObjectName(QStringLiteral("profileVersion"));
    versionLine->setText(QString::fromStdString(ProfileCard::versionLine(version.toStdString())));
    auto *product = textLabel(systemFont(10, QFont::Medium), SayveloColor::mutedSoft);
    product->setText(QStringLiteral("Sayvelo"));
    footer->addWidget(versionLine);
    footer->addStretch(1);
    footer->addWidget(product);
    column->addLayout(footer);

    // Registering does not fill the labels, so the header is also shown once directly.
    m_observer = m_authState.addObserver([this] { showHeader(); });
    showHeader();
}

ProfilePopover::~ProfilePopover()
{
    m_authState.removeObserver(m_observer);
}

// Returns the text as displayed, so a long name comes back already shortened with an ellipsis.
QString ProfilePopover::nameText() const
{
    return m_name->text();
}

// Like nameText, this is the displayed and possibly shortened text.
QString ProfilePopover::emailText() const
{
    return m_email->text();
}

void ProfilePopover::showHeader()
{
    const ProfileHeader header = ProfileCard::header(m_authState.session());
    m_avatar->setInitials(QString::fromStdString(header.initials));
    // A signed-in name stays on one line and is elided; the signed-out text wraps and is shown
    // whole.
    m_name->setWordWrap(!header.signedIn);
    // What remains for text after both margins, the avatar and the spacing: 268 - 14 - 14 - 30 -
    // 10 = 200 pixels.
    const int width = kWidth - 14 - 14 - 30 - 10;
    m_name->setText(header.signedIn
                        ? m_name->fontMetrics().elidedText(QString::fromStdString(header.firstLine),
                                                           Qt::ElideRight, width)
                        : QString::fromStdString(header.firstLine));
    // Elided in both states, measured with the label's own font so the cut matches what is drawn.
    m_email->setText(m_email->fontMetrics().elidedText(QString::fromStdString(header.secondLine),
                                                       Qt::ElideRight, width));
    // Keeps the full first line reachable when the label shows a shortened one.
    m_name->setToolTip(QString::fromStdString(header.firstLine));
}

void ProfilePopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the path half a pixel inwards so the one-pixel outline is not clipped at the widget's
    // edge.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = continuousRoundedRect(area, kRadius);
    painter.fillPath(shape, SayveloColor::paperElevated.color());
    painter.setPen(QPen(SayveloColor::hairline.color(), 1));
    painter.drawPath(shape);
}

} // namespace sayvelo
