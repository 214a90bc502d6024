// The sidebar's account block: avatar, e-mail line, sync status and version.
#pragma once

#include "Main/SidebarControl.hpp"

namespace sayvelo {

/// Expanded: the avatar beside the e-mail line and the status line, with the version line
/// below; collapsed: the avatar alone, centred. The avatar shows the initials, or a person
/// symbol when there are none. Every text is shown verbatim. Main thread only; owned by its Qt
/// parent.
class ProfileBlock : public SidebarControl {
    Q_OBJECT
public:
    explicit ProfileBlock(QWidget *parent = nullptr);

    void setAccount(const QString &initials, const QString &emailLine, const QString &statusLine);
    void setVersion(const QString &version);
    QString initials() const { return m_initials; }
    QString emailLine() const { return m_email; }
    QString statusLine() const { return m_status; }
    QString versionLine() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_initials;
    QString m_email;
    QString m_status;
    QString m_version;
};

} // namespace sayvelo
