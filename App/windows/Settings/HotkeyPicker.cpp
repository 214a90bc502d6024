// The hotkey picker's box, pills and listening look.
#include "Settings/HotkeyPicker.hpp"

#include "Settings/HotkeyCaptureFilter.hpp"
#include "Settings/SettingsPane.hpp"

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace sayvelo {

namespace {

/// The clickable box: a rounded rectangle, outlined more strongly while listening.
class PickerBox : public QAbstractButton {
public:
    PickerBox(HotkeyPickerModel &model, QWidget *parent) : QAbstractButton(parent), m_model(model)
    {
        setObjectName(QStringLiteral("hotkeyBox"));
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(92);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool listening = m_model.isListening();
        const double pen = listening ? 2.0 : 1.0;
        // A stroke is centred on its path, so the shape is drawn in by half the pen's width to
        // keep the outer half inside the widget. While listening the pen is 2.0 and each side
        // moves in by 1.0; at rest it is 1.0 and each side moves in by 0.5.
        const QRectF shape = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
        QPainterPath path;
        path.addRoundedRect(shape, 12, 12);
        painter.fillPath(path, listening ? SayveloColor::rice.color()
                                         : SayveloColor::paperElevated.color());
        painter.setPen(QPen(listening ? SayveloColor::sayveloDeep.color()
                                      : SayveloColor::hairline.color(),
                            pen));
        painter.drawPath(path);
    }

private:
    // Belongs to the `HotkeyPicker`. It is read at each paint instead of being copied, so the box
    // keeps no listening state of its own.
    HotkeyPickerModel &m_model;
};

/// One key of the resting look.
QLabel *pill(const QString &text)
{
    auto *label = SettingsPane::label(text, systemFont(20, QFont::DemiBold, FontDesign::Serif),
                                      SayveloColor::ink);
    label->setObjectName(QStringLiteral("hotkeyPill"));
    label->setContentsMargins(8, 2, 8, 2);
    // The selector uses the object name set above, so the two must change together. `HexArgb`
    // keeps the alpha of the background and the border.
    label->setStyleSheet(QStringLiteral("QLabel#hotkeyPill { background: %1; border: 1px solid %2;"
                                        " border-radius: 8px; color: %3; }")
                             .arg(SayveloColor::paper.color().name(QColor::HexArgb),
                                  SayveloColor::hairline.color().name(QColor::HexArgb),
                                  SayveloColor::ink.color().name()));
    return label;
}

/// The small red recording dot.
class Dot : public QWidget {
public:
    explicit Dot(QWidget *parent) : QWidget(parent) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = SayveloColor::recording.color();
        colour.setAlphaF(0.9f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(rect());
    }
};

} // namespace

// Builds the resting and the listening look in one box and leaves it to `refresh` to show one of
// them. The filter is created before the model because the model is constructed with it; the order
// of the members in the class ensures this, and also that the model is destroyed first. A click
// only asks the model to toggle the capture: the look changes when the model reports back through
// its change callback.
HotkeyPicker::HotkeyPicker(QWidget *parent)
    : QWidget(parent), m_filter(std::make_unique<HotkeyCaptureFilter>()),
      m_model(std::make_unique<HotkeyPickerModel>(*m_filter))
{
    setObjectName(QStringLiteral("hotkeyPicker"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    m_box = new PickerBox(*m_model, this);
    auto *row = new QHBoxLayout(m_box);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    m_resting = new QWidget(m_box);
    // The children cover most of the button. Letting mouse events pass through them makes a click
    // on a pill or a text count as a click on the box; the listening look and the icon do the
    // same.
    m_resting->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *restingStack = new QVBoxLayout(m_resting);
    restingStack->setContentsMargins(0, 0, 0, 0);
    restingStack->setSpacing(4);
    // Stays empty here, since `refresh` fills it with the pills and fills it anew each time.
    m_pillsRow = new QHBoxLayout;
    m_pillsRow->setSpacing(4);
    restingStack->addLayout(m_pillsRow);
    auto *hint = SettingsPane::label(QStringLiteral("Click to change"), systemFont(11),
                                     SayveloColor::muted);
    // Inside the box the labels take their colour from a style sheet: the button's palette
    // would otherwise win over theirs.
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(SayveloColor::muted.color().name()));
    restingStack->addWidget(hint);
    row->addWidget(m_resting, 1);

    m_listening = new QWidget(m_box);
    m_listening->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *listeningStack = new QVBoxLayout(m_listening);
    listeningStack->setContentsMargins(0, 0, 0, 0);
    listeningStack->setSpacing(6);
    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new Dot(m_listening), 0, Qt::AlignVCenter);
    auto *listeningTitle = SettingsPane::label(QStringLiteral("Listening\u2026"),
                                               systemFont(13, QFont::DemiBold), SayveloColor::ink);
    listeningTitle->setStyleSheet(QStringLiteral("color: %1;").arg(SayveloColor::ink.color().name()));
    title->addWidget(listeningTitle);
    title->addStretch(1);
    listeningStack->addLayout(title);
    m_detail = SettingsPane::label({}, systemFont(11), SayveloColor::muted, true);
    m_detail->setObjectName(QStringLiteral("hotkeyDetail"));
    listeningStack->addWidget(m_detail);
    // Both looks have a stretch of 1, but a layout gives a hidden widget no room, so the visible
    // one takes the full width up to the icon.
    row->addWidget(m_listening, 1);

    m_chevron = new QLabel(m_box);
    m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    stack->addWidget(m_box);

    m_error = SettingsPane::label({}, systemFont(11), SayveloColor::recording, true, this);
    m_error->setObjectName(QStringLiteral("hotkeyError"));
    m_error->setContentsMargins(4, 0, 4, 0);
    stack->addWidget(m_error);

    connect(m_box, &QAbstractButton::clicked, this, [this] { m_model->toggleCapture(); });
    m_model->setOnChanged([this] { refresh(); });
    // The callback covers later changes only, so the first look has to be drawn by hand.
    refresh();
}

// Clears both callbacks before the members are destroyed, so that nothing the model reports during
// its own destruction can call `refresh` on a picker that is partly gone.
HotkeyPicker::~HotkeyPicker()
{
    // The owner may be gone by now: a key still staged is delivered by `hideEvent` only.
    m_model->setOnSelect(nullptr);
    m_model->setOnChanged(nullptr);
}

// Asks the model and not the labels, taking the same `restingPills` in the same order as
// `refresh`.
QStringList HotkeyPicker::pillTexts() const
{
    QStringList texts;
    if (m_model->isListening()) {
        return texts;
    }
    for (const auto &text : m_model->restingPills()) {
        texts << QString::fromStdString(text);
    }
    return texts;
}

QString HotkeyPicker::detailText() const { return m_detail->text(); }

// `isHidden` looks at the label's own flag and not at its ancestors, so an error is reported even
// while the window is not on screen. `isVisible` would be false then.
QString HotkeyPicker::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

// Also runs when a visible picker disappears because a parent widget is hidden, so listening does
// not go on behind a closed pane.
void HotkeyPicker::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_model->hide();
}

// Draws the whole picker from the model's present state and keeps none itself, so it can be called
// again at any time.
void HotkeyPicker::refresh()
{
    const bool listening = m_model->isListening();
    m_resting->setVisible(!listening);
    m_listening->setVisible(listening);
    // `takeAt` hands over the layout item but does not delete the widget in it, so both are
    // deleted. The stretch at the end has no widget: `widget()` gives null there, and deleting
    // null does nothing.
    while (auto *item = m_pillsRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto &text : m_model->restingPills()) {
        m_pillsRow->addWidget(pill(QString::fromStdString(text)));
    }
    // The loop above removed the old stretch along with the pills. Without a new one the pills
    // would spread over the row instead of staying at the left.
    m_pillsRow->addStretch(1);
    const auto detail = m_model->listeningDetail();
    m_detail->setText(QString::fromStdString(detail.text));
    using Kind = HotkeyPickerModel::ListeningDetail::Kind;
    // Only a preview takes the large serif type of the pills. A rejected key keeps the small type
    // and is told apart by its colour, chosen below.
    m_detail->setFont(detail.kind == Kind::Preview
                          ? systemFont(20, QFont::DemiBold, FontDesign::Serif)
                          : systemFont(11));
    const QColor detailColor = detail.kind == Kind::Preview    ? SayveloColor::sayveloDeep.color()
                               : detail.kind == Kind::Rejected ? SayveloColor::recording.color()
                                                               : SayveloColor::muted.color();
    m_detail->setStyleSheet(QStringLiteral("color: %1;").arg(detailColor.name()));
    m_chevron->setPixmap(SymbolIcon::pixmap(
        listening ? QStringLiteral("xmark.circle.fill") : QStringLiteral("keyboard"), 20,
        listening ? SayveloColor::recording : SayveloColor::muted, devicePixelRatioF()));
    const auto &error = m_model->errorMessage();
    // The text is cleared along with the hiding, so no old message is left in the label.
    m_error->setText(error ? QString::fromStdString(*error) : QString());
    m_error->setVisible(error.has_value());
    // The box chooses its fill and outline while painting, so it must be asked to repaint;
    // changing its children does not guarantee that.
    m_box->update();
}

} // namespace sayvelo
