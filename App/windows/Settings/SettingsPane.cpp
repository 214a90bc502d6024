// The settings pane container.
#include "Settings/SettingsPane.hpp"

#include <DesignSystem/ColorToken.hpp>
#include <DesignSystem/SettingsInfoCard.hpp>

#include <QLayout>

#include <QLabel>
#include <QVBoxLayout>

namespace sayvelo {

// Sets up a frameless column that scrolls vertically and offers the helpers panes build their
// content with. The constructor ends the column with a stretch, and addGroup inserts before it, so
// groups stay packed at the top in the order they were added.
SettingsPane::SettingsPane(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("settingsPaneContent"));
    m_stack = new QVBoxLayout(content);
    m_stack->setContentsMargins(24, 22, 24, 22);
    m_stack->setSpacing(22);
    m_stack->addStretch(1);
    setWidget(content);
    // The scroll area fills what it holds; the window's paper must show through.
    content->setAutoFillBackground(false);
}

void SettingsPane::addGroup(QWidget *group)
{
    // Relies on the stretch being last: with two groups the count is 3, so the new group goes in
    // at index 2 and the stretch moves to 3.
    m_stack->insertWidget(m_stack->count() - 1, group);
}

QLabel *SettingsPane::label(const QString &text, const QFont &font, const ColorToken &color,
                            bool wrap, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Set ahead of the text so that characters resembling markup are shown as typed and not
    // detected as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(wrap);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.color());
    label->setPalette(palette);
    return label;
}

SettingsInfoCard *SettingsPane::card(QWidget *content)
{
    auto *card = new SettingsInfoCard(content);
    // An empty alignment lets the content fill its cell; with an alignment flag it would keep to
    // its size hint. It takes effect only if the content sits directly in the card's layout.
    card->layout()->setAlignment(content, Qt::Alignment());
    return card;
}

} // namespace sayvelo
