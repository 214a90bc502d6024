// Layout of the tray's quick-actions panel.
#include "Tray/QuickActionsPanel.hpp"

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/HairlineDivider.hpp>
#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <Core/Assert.hpp>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace sayvelo {

/// The 8-pixel state dot.
class StateDot : public QWidget {
public:
    // The fixed size makes the ellipse drawn over the full rectangle a circle, and keeps the row's
    // layout from stretching it.
    explicit StateDot(QWidget *parent) : QWidget(parent) { setFixedSize(8, 8); }
    void setColor(const QColor &color)
    {
        m_color = color;
        // Schedules a repaint, since storing the colour does not redraw the dot by itself.
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without this the default pen would draw an outline around the dot.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

namespace {

// Makes a label with a fixed font and a colour taken from the token at the time of the call.
QLabel *textLabel(const QString &text, const QFont &font, const ColorToken &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Some of these texts come from outside the panel, such as error messages; as plain text, any
    // markup in them is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.color());
    label->setPalette(palette);
    return label;
}

} // namespace

// Builds every widget once, then lets refresh fill in what depends on the dictation state. The
// dictation control is borrowed through the model and must outlive the panel. As a popup window,
// the panel closes when the user clicks outside it.
QuickActionsPanel::QuickActionsPanel(DictationControl &dictation,
                                     std::optional<std::string> shortVersion, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint),
      m_model(std::make_unique<QuickActionsModel>(dictation))
{
    setObjectName("quickActionsPanel");
    // With the 12-pixel margins on both sides this leaves 236 pixels for content, and refresh
    // computes the height from this width.
    setFixedWidth(260);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *mark = new QLabel(this);
    mark->setPixmap(
        SymbolIcon::pixmap("waveform.circle.fill", 18, SayveloColor::ink, devicePixelRatioF()));
    header->addWidget(mark);
    header->addWidget(textLabel("'Sayvelo", systemFont(15, QFont::DemiBold, FontDesign::Serif),
                                SayveloColor::ink, this));
    header->addStretch(1);
    stack->addLayout(header);
    stack->addWidget(new HairlineDivider(HairlineDivider::Orientation::Horizontal, this));

    auto *stateRow = new QHBoxLayout;
    stateRow->setSpacing(8);
    m_dot = new StateDot(this);
    m_dot->setObjectName("stateDot");
    stateRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_stateLabel = textLabel({}, systemFont(11), SayveloColor::muted, this);
    m_stateLabel->setObjectName("stateLabel");
    m_stateLabel->setWordWrap(true); // Error messages can be long.
    stateRow->addWidget(m_stateLabel, 1);
    stack->addLayout(stateRow);

    // The button changes style with the state, so each style has its own pill.
    m_start = new PillButton("Start dictation", PillButton::Style::Primary,
                             PillButton::Size::Small, this);
    m_start->setObjectName("dictationButton");
    m_stop = new PillButton("Stop dictation", PillButton::Style::Destructive,
                            PillButton::Size::Small, this);
    // Both pills carry the same object name because they act as one button; a lookup by that name
    // has to check which one is visible.
    m_stop->setObjectName("dictationButton");
    // The pills keep room for their shadow around the capsule; the negative margins line the
    // capsules up with the text above and keep them as close as the other rows.
    auto *pills = new QVBoxLayout;
    pills->setSpacing(0);
    const QMargins room = PillButton::shadowMargins();
    // If the shadow took 6 pixels on the left, the pill would start at 12 - 6 = 6 and its capsule
    // at 12, level with the text. The right side needs no correction because the pills are aligned
    // left.
    pills->setContentsMargins(-room.left(), -room.top(), 0, -room.bottom());
    // Either pill makes the same toggle call, so the model decides whether that starts or stops
    // dictation.
    for (auto *button : {m_start, m_stop}) {
        connect(button, &QAbstractButton::clicked, this, [this] { m_model->toggleDictation(); });
        pills->addWidget(button, 0, Qt::AlignLeft);
    }
    auto *open = new PillButton("Open Sayvelo", PillButton::Style::Secondary,
                                PillButton::Size::Small, this);
    open->setObjectName("openMainWindowButton");
    // Hides the panel first, so the popup is already out of the way when the receiver brings the
    // main window forward.
    connect(open, &QAbstractButton::clicked, this, [this] {
        hide();
        Q_EMIT openMainWindowRequested();
    });
    pills->addWidget(open, 0, Qt::AlignLeft);
    stack->addLayout(pills);
    stack->addWidget(new HairlineDivider(HairlineDivider::Orientation::Horizontal, this));

    auto *footer = new QHBoxLayout;
    auto *quit = new QPushButton("Quit", this);
    quit->setObjectName("quitButton");
    quit->setFlat(true);
    quit->setCursor(Qt::PointingHandCursor);
    quit->setFont(systemFont(13));
    quit->setStyleSheet(QString("QPushButton { border: none; padding: 0; color: %1; }"
                                "QPushButton:hover { text-decoration: underline; }")
                            .arg(SayveloColor::accent.color().name()));
    connect(quit, &QPushButton::clicked, this, &QuickActionsPanel::quitRequested);
    // The action has no visible item of its own; adding it to the panel is what makes Ctrl+Q work
    // while the panel's window is active. It emits the same signal as the Quit button, and leaves
    // quitting to the receiver.
    auto *quitShortcut = new QAction(this);
    quitShortcut->setObjectName("quitAction");
    quitShortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitShortcut->setShortcutContext(Qt::WindowShortcut);
    connect(quitShortcut, &QAction::triggered, this, &QuickActionsPanel::quitRequested);
    addAction(quitShortcut);
    footer->addWidget(quit);
    footer->addStretch(1);
    auto *version = textLabel(QString::fromStdString(QuickActionsModel::versionText(shortVersion)),
                              systemFont(11), SayveloColor::muted, this);
    version->setObjectName("versionLabel");
    footer->addWidget(version);
    stack->addLayout(footer);

    // The callback is set before the first refresh, and the panel owns the model that holds it.
    // The direct call below supplies the initial state, since the callback only runs on a change.
    m_model->onChanged = [this] { refresh(); };
    refresh();
}

QuickActionsPanel::~QuickActionsPanel() = default;

// The switch has no default branch, which lets compilers warn when a new colour is added without a
// case. The line after it is reached only by a value outside those listed.
ColorToken QuickActionsPanel::dotColor(StateDotColor color)
{
    switch (color) {
    case StateDotColor::Muted:
        return SayveloColor::muted;
    case StateDotColor::Recording:
        return SayveloColor::recording;
    case StateDotColor::Accent:
        return SayveloColor::accent;
    case StateDotColor::SayveloDeep:
        return SayveloColor::sayveloDeep;
    }
    SAYVELO_UNREACHABLE("unknown dot colour");
}

// Takes one presentation from the model and applies all of it, so the dot, label and button agree.
// It then fits the height, which has to come last because the label's text and the visible pill
// both affect it.
void QuickActionsPanel::refresh()
{
    const auto presentation = m_model->presentation();
    m_dot->setColor(dotColor(presentation.dotColor).color());
    m_stateLabel->setText(QString::fromStdString(presentation.stateLabel));
    const bool primary = presentation.buttonStyle == DictationButtonStyle::Primary;
    // Exactly one pill is visible. Only that one gets the new title, as the other is hidden until
    // its style is asked for.
    m_start->setVisible(primary);
    m_stop->setVisible(!primary);
    (primary ? m_start : m_stop)->setTitle(QString::fromStdString(presentation.buttonTitle));
    // Exactly as tall as the content at the fixed width, so no item is stretched apart.
    layout()->activate();
    // The state label wraps, so the height depends on the width: a long error message adds lines
    // and makes the panel taller. A layout without that dependence falls back to its plain size
    // hint.
    setFixedHeight(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                 : layout()->totalSizeHint().height());
}

void QuickActionsPanel::paintEvent(QPaintEvent *)
{
    // Square corners: without a compositor the desktop cannot show through rounded ones.
    QPainter painter(this);
    painter.fillRect(rect(), SayveloColor::paper.color());
    painter.setPen(QPen(SayveloColor::sidebarBorder.color(), 1));
    // A 1-pixel line is centred on its path, so the half-pixel inset keeps it inside the widget.
    // At width 260 the sides run at 0.5 and 259.5 and fill the first and last pixel columns
    // exactly.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace sayvelo
