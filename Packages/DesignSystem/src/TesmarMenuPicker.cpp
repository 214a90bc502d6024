// The drop-down chooser.
#include "DesignSystem/TesmarMenuPicker.hpp"
#include "DesignAccessibility.hpp"
#include "DesignSystem/SayveloColor.hpp"
#include "DesignSystem/SayveloType.hpp"
#include "DesignSystem/Shapes.hpp"
#include "DesignSystem/SymbolIcon.hpp"
#include "DesignSystem/Transition.hpp"
#include "PaintHelpers.hpp"

#include <QActionGroup>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>

namespace sayvelo {

namespace {
// Draws a box with the chosen option's label and a chevron, and opens a menu of the options when
// clicked. The option list and the selected tag are the shared state: rebuildMenu turns the
// options into checkable actions, and triggering one calls setSelection, which moves the check
// mark, repaints and emits selectionChanged. The label and the check mark are both looked up by
// tag, so a selection that matches no option shows an empty label and checks nothing. Hovering
// runs a transition whose value tints the border.
constexpr int kPadX = 12;
constexpr int kPadY = 8;
constexpr int kGap = 8;
constexpr int kChevron = 10;
constexpr double kRadius = 8;
} // namespace

TesmarMenuPicker::TesmarMenuPicker(PickerOptions options, std::optional<int> maxWidth,
                                   QWidget *parent)
    : QAbstractButton(parent), m_options(std::move(options))
{
    installDesignAccessibility();
    QWidget::setFont(SayveloType::body());
    // Focus comes by Tab and not by clicking, so a mouse click does not bring up the focus outline
    // drawn in paintEvent.
    setFocusPolicy(Qt::TabFocus);
    if (maxWidth) {
        setMaximumWidth(*maxWidth);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The menu and the group must exist before rebuildMenu runs at the end of the constructor,
    // because it fills both.
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("pickerMenu"));
    m_group = new QActionGroup(this);
    m_group->setExclusive(true);
    m_hover = new Transition(0, this);
    connect(m_hover, &Transition::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, &TesmarMenuPicker::openMenu);
    rebuildMenu();
}

// The selection is kept even if no new option carries its tag, and no selectionChanged is emitted.
// The size hint depends on the widest label, so the layout has to be told.
void TesmarMenuPicker::setOptions(PickerOptions options)
{
    m_options = std::move(options);
    rebuildMenu();
    updateGeometry();
    update();
}

void TesmarMenuPicker::rebuildMenu()
{
    m_menu->clear();
    for (QAction *action : m_group->actions())
        m_group->removeAction(action);
    for (const PickerOption &option : m_options) {
        // Menu texts treat '&' as a mnemonic; double it so the label shows as given.
        QString text = option.label;
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *action = m_menu->addAction(text);
        action->setCheckable(true);
        action->setData(option.tag);
        m_group->addAction(action);
        // The tag is captured by value, so the action does not depend on the option list it was
        // built from.
        connect(action, &QAction::triggered, this, [this, tag = option.tag] { setSelection(tag); });
    }
    syncChecks();
}

void TesmarMenuPicker::syncChecks()
{
    bool checkedOne = false;
    for (QAction *action : m_group->actions()) {
        // When several options share the selected tag, the first one gets the check mark.
        const bool current = !checkedOne && action->data() == m_selection;
        action->setChecked(current);
        checkedOne = checkedOne || current;
    }
    if (!checkedOne && m_group->checkedAction())
        m_group->checkedAction()->setChecked(false);
}

void TesmarMenuPicker::setSelection(const QVariant &selection)
{
    if (selection == m_selection)
        return;
    // The new tag is stored first because syncChecks reads it, and the signal goes last so
    // listeners find the picker already up to date.
    m_selection = selection;
    syncChecks();
    update();
    Q_EMIT selectionChanged(selection);
}

QString TesmarMenuPicker::currentLabel() const
{
    for (const PickerOption &option : m_options)
        if (option.tag == m_selection)
            return option.label;
    return {};
}

QColor TesmarMenuPicker::borderColor() const
{
    return mixColors(SayveloColor::hairline, SayveloColor::accent.withOpacity(0.5),
                     m_hover->value());
}

QSize TesmarMenuPicker::sizeHint() const
{
    const QFontMetrics metrics(QWidget::font());
    int widest = 0;
    for (const PickerOption &option : m_options)
        widest = std::max(widest, metrics.horizontalAdvance(option.label));
    // With a widest label of 80 pixels this gives 12 + 80 + 8 + 10 + 12 = 122, cut down to the
    // maximum width if that is smaller.
    const int width = kPadX + widest + kGap + kChevron + kPadX;
    const int height = kPadY + metrics.height() + kPadY;
    return QSize(std::min(width, maximumWidth()), height);
}

QSize TesmarMenuPicker::minimumSizeHint() const
{
    const QFontMetrics metrics(QWidget::font());
    // No room is reserved for the label, which paintEvent shortens with an ellipsis when space
    // runs out.
    return QSize(kPadX + kGap + kChevron + kPadX, kPadY + metrics.height() + kPadY);
}

bool TesmarMenuPicker::hitButton(const QPoint &pos) const
{
    // Tests the centre of the pixel, so a click in the cut-off area of a rounded corner does not
    // count.
    return continuousRoundedRect(QRectF(rect()), kRadius)
        .contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void TesmarMenuPicker::enterEvent(QEnterEvent *event)
{
    m_hover->animateTo(1, kHoverMotion);
    QAbstractButton::enterEvent(event);
}

void TesmarMenuPicker::leaveEvent(QEvent *event)
{
    m_hover->animateTo(0, kHoverMotion);
    QAbstractButton::leaveEvent(event);
}

void TesmarMenuPicker::openMenu()
{
    m_menu->setMinimumWidth(width());
    // With a checked action, popup puts that entry at the point just below the box; with none, the
    // menu's own corner goes there.
    m_menu->popup(mapToGlobal(QPoint(0, height() + 2)), m_group->checkedAction());
}

void TesmarMenuPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = continuousRoundedRect(box, kRadius);
    painter.fillPath(shape, SayveloColor::paperElevated.color());
    painter.strokePath(shape, outlinePen(borderColor(), 1));
    if (hasFocus())
        painter.strokePath(shape, outlinePen(SayveloColor::accent.withOpacity(0.5), 1.5));

    const QRect content = rect().adjusted(kPadX, kPadY, -kPadX, -kPadY);
    // QRect::right() is the last pixel inside, hence the + 1. In a box 200 wide the content ends
    // at pixel 187, so the chevron covers 178 to 187 and the label 12 to 169, which leaves the gap
    // of 8.
    const QRect chevron(content.right() - kChevron + 1, content.center().y() - kChevron / 2,
                        kChevron, kChevron);
    painter.drawPixmap(chevron.topLeft(),
                       SymbolIcon::pixmap(QStringLiteral("chevron.down"), kChevron,
                                          SayveloColor::muted, devicePixelRatioF()));
    const QRect label(content.left(), content.top(), content.width() - kChevron - kGap,
                      content.height());
    painter.setPen(SayveloColor::ink.color());
    const QString text =
        QFontMetrics(QWidget::font()).elidedText(currentLabel(), Qt::ElideRight, label.width());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}

} // namespace sayvelo
