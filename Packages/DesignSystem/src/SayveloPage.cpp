// The page shell.
#include "DesignSystem/SayveloPage.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace sayvelo {

SayveloPage::SayveloPage(double maxWidth, double padding, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("pageCanvas"));
    canvas->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(canvas);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("pageColumn"));
    const int pad = qRound(padding);
    m_column->setMaximumWidth(qRound(maxWidth) + 2 * pad);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(pad, pad, pad, pad);
    m_columnLayout->setSpacing(24);
    // Short pages keep their items at the top.
    m_columnLayout->addStretch(1);

    row->addWidget(m_column, 1, Qt::AlignTop);
    // The trailing spacer only takes what the column cannot use.
    row->addStretch(0);
    setWidget(canvas);
    // setWidget turns the canvas's fill on again. A widget that fills itself counts as opaque,
    // so nothing behind it would be painted, while a translucent one never fills: whatever an
    // earlier screen left there would stay.
    canvas->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    canvas->setAttribute(Qt::WA_TranslucentBackground);
}

void SayveloPage::addWidget(QWidget *item)
{
    const bool canGrow = item->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag;
    m_columnLayout->insertWidget(m_columnLayout->count() - 1, item, 0,
                                 canGrow ? Qt::Alignment() : Qt::AlignLeft);
}

} // namespace sayvelo
