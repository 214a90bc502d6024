// The segmented control.
#include "DesignSystem/TesmarSegmentedPicker.hpp"
#include "DesignAccessibility.hpp"
#include "DesignSystem/FontDesign.hpp"
#include "DesignSystem/SayveloColor.hpp"
#include "DesignSystem/Shapes.hpp"
#include "DesignSystem/Transition.hpp"
#include "PaintHelpers.hpp"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace sayvelo {

namespace {
// Paints a rail of equally wide segments, one for each option, with a capsule behind the selected
// one. A click or an arrow key goes through choose, which slides the capsule from the old segment
// to the new one, while setSelection moves it at once. Both store the tag and set the slide's end
// points before emitting selectionChanged, since selectionCapsuleRect and labelColor read them on
// repaint. The selected index is not stored but looked up by tag, with -1 when no option matches.
constexpr int kInset = 3;
constexpr int kGap = 4;
constexpr int kPadY = 6;
constexpr double kRailRadius = 8;
constexpr Spring kSegmentSpring{0.26, 0.82};
} // namespace

TesmarSegmentedPicker::TesmarSegmentedPicker(PickerOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    installDesignAccessibility();
    setFont(systemFont(12, QFont::Medium));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The value 1 means a finished slide, so the control starts at rest.
    m_slide = new Transition(1, this);
    connect(m_slide, &Transition::valueChanged, this, qOverload<>(&QWidget::update));
}

int TesmarSegmentedPicker::selectedIndex() const
{
    for (int i = 0; i < m_options.size(); ++i)
        if (m_options[i].tag == m_selection)
            return i;
    return -1;
}

void TesmarSegmentedPicker::setSelection(const QVariant &selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    // Equal end points and a value of 1 end a slide that is still running, so the capsule stands
    // on the new segment at the next repaint.
    m_slideFrom = m_slideTo = selectedIndex();
    m_slide->setValue(1);
    update();
    Q_EMIT selectionChanged(selection);
}

void TesmarSegmentedPicker::choose(int index)
{
    if (index < 0 || index >= m_options.size())
        return;
    const QVariant tag = m_options[index].tag;
    if (tag == m_selection)
        return;
    // The old index has to be read before m_selection changes, because selectedIndex searches by
    // the current tag.
    const int from = selectedIndex();
    m_selection = tag;
    m_slideFrom = from;
    m_slideTo = selectedIndex();
    // Rewinding comes first: a finished slide rests at 1, and animateTo(1) on an idle transition
    // already at 1 would return without moving.
    m_slide->setValue(0);
    m_slide->animateTo(1, kSegmentSpring);
    update();
    Q_EMIT selectionChanged(tag);
}

QRectF TesmarSegmentedPicker::segmentRect(int index) const
{
    const int n = int(m_options.size());
    if (index < 0 || index >= n)
        return {};
    // With a width of 302 and three options, 302 - 6 - 8 leaves 288, so each segment is 96 wide
    // and they start at 3, 103 and 203. The range check above has already ruled out n = 0, so the
    // division is sound.
    const double inner = width() - 2 * kInset - (n - 1) * kGap;
    const double w = std::max(0.0, inner / n);
    return QRectF(kInset + index * (w + kGap), kInset, w, height() - 2 * kInset);
}

QRectF TesmarSegmentedPicker::selectionCapsuleRect() const
{
    const int to = selectedIndex();
    if (to < 0)
        return {};
    const QRectF target = segmentRect(to);
    // Without a valid starting segment, or with no slide under way to the selected one, the
    // capsule is simply at its target.
    if (m_slideFrom < 0 || m_slideTo != to || !m_slide->isRunning())
        return target;
    const QRectF source = segmentRect(m_slideFrom);
    const double t = m_slide->value();
    // The factor is not clamped, so the spring can carry the capsule past its target: from x 3 to
    // 103, a value of 1.02 gives 105.
    auto lerp = [t](double a, double b) { return a + (b - a) * t; };
    return QRectF(lerp(source.x(), target.x()), lerp(source.y(), target.y()),
                  lerp(source.width(), target.width()), lerp(source.height(), target.height()));
}

QColor TesmarSegmentedPicker::labelColor(int index) const
{
    const QColor ink = SayveloColor::ink.color();
    const QColor white(Qt::white);
    const bool chosen =
        index >= 0 && index < m_options.size() && m_options[index].tag == m_selection;
    if (m_slide->isRunning()) {
        // Clamped, unlike the capsule's position, so an overshooting spring does not push the
        // label colours beyond ink and white.
        const double t = std::clamp(m_slide->value(), 0.0, 1.0);
        if (index == m_slideTo)
            return mixColors(ink, white, t);
        if (index == m_slideFrom)
            return mixColors(white, ink, t);
    }
    return chosen ? white : ink;
}

// The gaps and the corners outside a capsule belong to no segment and give -1.
int TesmarSegmentedPicker::segmentAt(const QPointF &pos) const
{
    for (int i = 0; i < m_options.size(); ++i)
        if (capsulePath(segmentRect(i)).contains(pos))
            return i;
    return -1;
}

QSize TesmarSegmentedPicker::sizeHint() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const PickerOption &option : m_options)
        widest = std::max(widest, metrics.horizontalAdvance(option.label));
    const int n = int(m_options.size());
    // Every segment gets the widest label plus 24 pixels. Three options with a widest label of 40
    // need 6 + 3 * 64 + 8 = 206; the max keeps an empty list from subtracting a gap.
    const int width = 2 * kInset + n * (widest + 24) + std::max(0, n - 1) * kGap;
    return QSize(width, 2 * kInset + 2 * kPadY + metrics.height());
}

QSize TesmarSegmentedPicker::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(2 * kInset, 2 * kInset + 2 * kPadY + metrics.height());
}

void TesmarSegmentedPicker::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton ? segmentAt(event->position()) : -1;
    event->accept();
}

void TesmarSegmentedPicker::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = segmentAt(event->position());
    // Press and release must hit the same segment, so dragging off it before letting go cancels
    // the choice.
    if (event->button() == Qt::LeftButton && index >= 0 && index == m_pressed)
        choose(index);
    m_pressed = -1;
    event->accept();
}

void TesmarSegmentedPicker::keyPressEvent(QKeyEvent *event)
{
    const int current = selectedIndex();
    if (event->key() == Qt::Key_Left && current > 0)
        choose(current - 1);
    else if (event->key() == Qt::Key_Right && current + 1 < m_options.size())
        choose(current + 1);
    else
        QWidget::keyPressEvent(event);
}

void TesmarSegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF rail = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath railShape = continuousRoundedRect(rail, kRailRadius);
    painter.fillPath(railShape, SayveloColor::paperElevated.color());
    painter.strokePath(railShape, outlinePen(SayveloColor::hairline, 1));
    if (hasFocus())
        painter.strokePath(railShape, outlinePen(SayveloColor::accent.withOpacity(0.5), 1.5));

    const QRectF capsule = selectionCapsuleRect();
    if (!capsule.isEmpty())
        painter.fillPath(capsulePath(capsule), SayveloColor::ctaBackground.color());
    // A second option with the chosen tag gets its own capsule, drawn without motion.
    const int primary = selectedIndex();
    for (int i = 0; i < m_options.size(); ++i) {
        if (i != primary && m_options[i].tag == m_selection)
            painter.fillPath(capsulePath(segmentRect(i)), SayveloColor::ctaBackground.color());
    }
    // Labels are painted after all the capsules so that the text lies on top.
    for (int i = 0; i < m_options.size(); ++i) {
        painter.setPen(labelColor(i));
        painter.drawText(segmentRect(i), Qt::AlignCenter | Qt::TextSingleLine, m_options[i].label);
    }
}

} // namespace sayvelo
