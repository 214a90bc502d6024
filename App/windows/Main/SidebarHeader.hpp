// The sidebar's product header, which collapses and expands the column.
#pragma once

#include "Main/SidebarControl.hpp"

namespace sayvelo {

/// Expanded: the title "Sayvelo" in serif with a small left chevron over the product name.
/// Collapsed: a right chevron alone, centred. The whole padded rectangle takes clicks.
/// Main thread only; owned by its Qt parent.
class SidebarHeader : public SidebarControl {
    Q_OBJECT
public:
    explicit SidebarHeader(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace sayvelo
