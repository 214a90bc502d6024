// One choice of a picker: the value it stands for and its label.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace sayvelo {

/// A choice shown by its `label`; choosing it writes `tag` into the picker's selection.
/// Two options may share a tag.
struct PickerOption {
    QVariant tag;
    QString label;
};

using PickerOptions = QList<PickerOption>;

} // namespace sayvelo
