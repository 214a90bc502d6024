// Laying out and refreshing the mode popover.
#include "Account/ModeSwitcherPopover.hpp"

#include "Account/FilledLine.hpp"
#include "Account/PopoverRowButton.hpp"
#include "Settings/SettingsPane.hpp"

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/Shapes.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace sayvelo {

namespace {

// Builds the popover's widgets once in the constructor and leaves their changing texts, icon and
// enabled state to showFace, which reads them from the controller. The constructor registers
// showFace as an observer and then calls it by hand, so the labels, created empty, are filled
// before the first notification. A click travels the other way, to the controller's handleSwitch,
// and alters nothing here by itself. The destructor removes the observer through the stored
// reference, so the controller must outlive this widget.
constexpr int kWidth = 260;

QLabel *textLabel(const QFont &font, const ColorToken &color, QWidget *parent)
{
    return SettingsPane::label(QString(), font, color, false, parent);
}

} // namespace

ModeSwitcherPopover::ModeSwitcherPopover(ModeSwitchController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("modeSwitcher"));
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(8);
    m_symbol = new QLabel(this);
    m_symbol->setFixedWidth(16);
    m_symbol->setAlignment(Qt::AlignCenter);
    header->addWidget(m_symbol, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    m_title = textLabel(systemFont(13, QFont::DemiBold), SayveloColor::sidebarForeground, this);
    m_title->setObjectName(QStringLiteral("modeTitle"));
    m_description = textLabel(systemFont(11), SayveloColor::sidebarForegroundMuted, this);
    m_description->setWordWrap(true);
    names->addWidget(m_title);
    names->addWidget(m_description);
    // The stretch gives the names all the width beside the symbol: 260 - 12 - 12 - 16 - 8 leaves
    // 212 pixels, at which the description wraps.
    header->addLayout(names, 1);
    column->addLayout(header);
    column->addWidget(filledLine(SayveloColor::sidebarBorder.withOpacity(0.6)));

    auto *plan = new QHBoxLayout;
    plan->setContentsMargins(12, 8, 12, 8);
    plan->setSpacing(6);
    m_planLeft = textLabel(systemFont(11, QFont::DemiBold), SayveloColor::sidebarForeground, this);
    m_planLeft->setObjectName(QStringLiteral("planLabel"));
    m_planRight = textLabel(systemFont(11), SayveloColor::sidebarForegroundMuted, this);
    m_planRight->setObjectName(QStringLiteral("planDetail"));
    plan->addWidget(m_planLeft);
    plan->addStretch(1);
    plan->addWidget(m_planRight);
    column->addLayout(plan);
    column->addWidget(filledLine(SayveloColor::sidebarBorder.withOpacity(0.6)));

    m_error = textLabel(systemFont(11), SayveloColor::sidebarForeground, this);
    m_error->setObjectName(QStringLiteral("modeError"));
    m_error->setWordWrap(true);
    // No bottom margin, because the switch row below brings 10 pixels of top padding.
    m_error->setContentsMargins(12, 8, 12, 0);
    column->addWidget(m_error);

    // Starts without a label, which showFace supplies. With this look the text begins 12 + 11 + 6
    // = 29 pixels from the left edge.
    m_switch = new PopoverRowButton(
        QStringLiteral("arrow.left.arrow.right"), QString(),
        PopoverRowButton::Look{SayveloColor::sidebarForeground, 11, 11,
                               systemFont(12, QFont::Medium), QMargins(12, 10, 12, 10), 6, 0},
        this);
    m_switch->setObjectName(QStringLiteral("switchMode"));
    connect(m_switch, &QAbstractButton::clicked, this, [this] { m_controller.handleSwitch(); });
    column->addWidget(m_switch);

    m_observer = m_controller.addObserver([this] { showFace(); });
    showFace();
}

ModeSwitcherPopover::~ModeSwitcherPopover()
{
    m_controller.removeObserver(m_observer);
}

void ModeSwitcherPopover::showFace()
{
    const ModeFace face = m_controller.face();
    m_symbol->setPixmap(SymbolIcon::pixmap(QString::fromStdString(face.symbol), 13,
                                           SayveloColor::sidebarForeground.color(),
                                           devicePixelRatioF()));
    m_title->setText(QString::fromStdString(face.title));
    m_description->setText(QString::fromStdString(face.description));
    m_planLeft->setText(QString::fromStdString(face.planLeft));
    // An absent detail must write an empty string, or the previous face's text would stay.
    m_planRight->setText(QString::fromStdString(face.planRight.value_or("")));
    // Set on each refresh because one face may hold a figure and the next plain words.
    m_planRight->setFont(systemFont(11, QFont::Normal,
                                    face.planRightIsFigure ? FontDesign::Monospaced
                                                           : FontDesign::Default));
    m_switch->setText(QString::fromStdString(face.switchTitle));
    m_switch->setEnabled(m_controller.canSwitch());
    const auto &error = m_controller.errorMessage();
    // A hidden label takes no room in the layout, so without an error the switch row moves up
    // under the separator.
    m_error->setVisible(error.has_value());
    m_error->setText(QString::fromStdString(error.value_or("")));
    // Runs after all texts are set, since wrapping decides the height. This widget is sized before
    // its parent, so the panel around it measures the new content; without a parent only this
    // widget is resized.
    adjustSize();
    if (parentWidget()) {
        parentWidget()->adjustSize();
    }
}

void ModeSwitcherPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is one pixel wide and centred on the path, so the half-pixel inset keeps it inside
    // the widget: the path runs from 0.5 to 259.5 and the stroke from 0 to 260.
    const QPainterPath shape =
        continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
    painter.fillPath(shape, SayveloColor::sidebar.color());
    // The outline sets the popover apart from the sidebar of the same colour beneath it.
    painter.setPen(QPen(SayveloColor::sidebarBorder.color(), 1));
    painter.drawPath(shape);
}

} // namespace sayvelo
