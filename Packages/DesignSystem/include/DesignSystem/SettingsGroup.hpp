// A titled block of settings rows with an optional footnote.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace sayvelo {

/// Stacks an optional title ("groupTitle"), the content and an optional footnote
/// ("groupFootnote") 12 pixels apart, aligned to the leading edge. An absent title or footnote
/// takes no space at all; the group draws nothing of its own. Main thread only; owned by its
/// Qt parent.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    /// Takes ownership of `content`.
    SettingsGroup(std::optional<QString> title, std::optional<QString> footnote, QWidget *content,
                  QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }

private:
    QWidget *m_content;
};

} // namespace sayvelo
