// The sidebar's banner for an available application update.
#pragma once

#include "Main/SidebarControl.hpp"

namespace sayvelo {

/// A download arrow with "Update available" and "v<version> — click to install" on a faint
/// rounded fill; collapsed, the arrow alone with a small dot at its corner. A click asks for the
/// update check. The version is shown verbatim. Main thread only; owned by its Qt parent.
class UpdateBanner : public SidebarControl {
    Q_OBJECT
public:
    explicit UpdateBanner(QWidget *parent = nullptr);

    void setVersion(const QString &version);
    /// The second line as shown expanded.
    QString detailText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_version;
};

} // namespace sayvelo
