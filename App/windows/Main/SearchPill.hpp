// The sidebar's search control, which opens the global search sheet.
#pragma once

#include "Main/SidebarControl.hpp"

namespace sayvelo {

/// A magnifying glass, "Search" and the key cap of its shortcut Ctrl+K on a translucent
/// rounded pill; the shortcut works only while the pill is shown. Main thread only; owned by
/// its Qt parent.
class SearchPill : public SidebarControl {
    Q_OBJECT
public:
    explicit SearchPill(QWidget *parent = nullptr);

    /// The key cap's text ("Ctrl+K").
    static QString keyCapText();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace sayvelo
