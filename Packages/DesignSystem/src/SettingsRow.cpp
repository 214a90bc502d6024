// The labelled settings row.
#include "DesignSystem/SettingsRow.hpp"
#include "DesignSystem/FontDesign.hpp"
#include "LabelStyle.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sayvelo {

// Places a label with an optional caption on the left and the caller's control on the right, with
// a stretch taking the width between them. A null control leaves just the texts; any other becomes
// a child of this row.
SettingsRow::SettingsRow(const QString &label, std::optional<QString> caption, QWidget *control,
                         QWidget *parent)
    : QWidget(parent), m_control(control)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *labelText = new QLabel(label, this);
    // By default QLabel detects rich text and would render markup found in the label.
    labelText->setTextFormat(Qt::PlainText);
    labelText->setFont(systemFont(13));
    labelText->setObjectName(QStringLiteral("rowLabel"));
    texts->addWidget(labelText);
    if (caption) {
        auto *captionText = new QLabel(*caption, this);
        captionText->setTextFormat(Qt::PlainText);
        captionText->setFont(systemFont(11));
        captionText->setObjectName(QStringLiteral("rowCaption"));
        captionText->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(captionText);
    }
    row->addLayout(texts);
    row->addStretch(1);
    // Top alignment keeps the control level with the label when a caption makes the texts taller.
    if (control)
        row->addWidget(control, 0, Qt::AlignTop);
}

} // namespace sayvelo
