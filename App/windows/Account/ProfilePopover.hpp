// The profile popover's content: who is signed in, the Settings and Account rows, the version.
#pragma once

#include <Shell/SidebarSection.hpp>

#include <QWidget>

#include <functional>

class QLabel;

namespace sayvelo {

class AccountAvatar;
class AuthState;
class PopoverRowButton;

/// 268 pixels wide on the raised paper with a hairline outline. Follows sign-in and sign-out
/// while open. A row sets the main window's section, then closes the popover. Main thread only;
/// owned by its popover.
class ProfilePopover : public QWidget {
    Q_OBJECT
public:
    ProfilePopover(AuthState &authState, QString version,
                   std::function<void(SidebarSection)> select, std::function<void()> dismiss,
                   QWidget *parent = nullptr);
    ~ProfilePopover() override;

    QString nameText() const;
    QString emailText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showHeader();

    AuthState &m_authState;
    std::uint64_t m_observer = 0;
    AccountAvatar *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_email = nullptr;
};

} // namespace sayvelo
