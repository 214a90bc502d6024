// The sidebar section header.
#include "DesignSystem/SidebarSectionHeader.hpp"
#include "DesignSystem/FontDesign.hpp"
#include "DesignSystem/SayveloColor.hpp"
#include "LabelStyle.hpp"

#include <QHBoxLayout>
#include <QLabel>

namespace sayvelo {

SidebarSectionHeader::SidebarSectionHeader(const QString &title, QWidget *trailing, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 16, 4, 4);
    QFont font = systemFont(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    auto *label = makeLabel(title, font, SayveloColor::sidebarForegroundTertiary, this);
    label->setObjectName(QStringLiteral("sidebarSectionTitle"));
    row->addWidget(label, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, keeping the title at the left and the trailing widget at
    // the right edge.
    row->addStretch(1);
    // The trailing widget is optional. Adding it to the layout makes it a child of this header,
    // which then owns it.
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
}

} // namespace sayvelo
