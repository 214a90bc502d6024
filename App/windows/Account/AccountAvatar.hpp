// The round avatar with the account's initials, or the person symbol without any.
#pragma once

#include <QWidget>

namespace sayvelo {

/// A circle of `diameter` pixels filled with the call-to-action gradient (top-leading to
/// bottom-trailing) and, centred on it, the initials in semibold or the person symbol. Main
/// thread only; owned by its Qt parent.
class AccountAvatar : public QWidget {
    Q_OBJECT
public:
    AccountAvatar(int diameter, double initialsSize, int symbolSize, QWidget *parent = nullptr);

    void setInitials(const QString &initials);
    QString initials() const { return m_initials; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_diameter;
    double m_initialsSize;
    int m_symbolSize;
    QString m_initials;
};

} // namespace sayvelo
