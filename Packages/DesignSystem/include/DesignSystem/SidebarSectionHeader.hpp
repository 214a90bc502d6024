// The small header above a group of sidebar rows.
#pragma once

#include <QWidget>

namespace sayvelo {

/// The title ("sidebarSectionTitle", 10 px semibold, tertiary sidebar colour, shown verbatim)
/// with an optional view at the trailing end, 4 pixels in from the sides, 16 above and 4
/// below. Main thread only; owned by its Qt parent.
class SidebarSectionHeader : public QWidget {
    Q_OBJECT
public:
    /// Takes ownership of `trailing` (may be null).
    explicit SidebarSectionHeader(const QString &title, QWidget *trailing = nullptr,
                                  QWidget *parent = nullptr);
};

} // namespace sayvelo
