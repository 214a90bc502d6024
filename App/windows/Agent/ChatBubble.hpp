// One row of the chat: a message bubble with its avatar by role, and the typing indicator.
#pragma once

#include <PersistenceKit/AgentMessage.hpp>

#include <QWidget>

class QLabel;

namespace sayvelo {

/// The row of one message: user bubbles on the right with the user avatar, assistant and tool
/// bubbles on the left with theirs, system messages as a centred line without a bubble. The
/// content is shown as plain, selectable text, never interpreted. Main thread only; owned by its
/// Qt parent (the message list).
class ChatBubble : public QWidget {
    Q_OBJECT
public:
    /// Which avatar an assistant-side bubble carries.
    enum class AssistantTone { Assistant, Tool };

    explicit ChatBubble(const AgentMessage &message, QWidget *parent = nullptr);

    /// Shows new content for the same message (a streaming reply).
    void setContent(const std::string &content);
    const std::string &messageID() const { return m_id; }
    /// The label showing the content.
    QLabel *textLabel() const { return m_text; }
    /// The bubble behind the text, or null for a system line.
    QWidget *body() const { return m_body; }

    /// The typing indicator's row: the assistant avatar and three pulsing dots in a bubble.
    static QWidget *typing(QWidget *parent = nullptr);

private:
    std::string m_id;
    AgentMessage::Role m_role;
    QLabel *m_text = nullptr;
    QWidget *m_body = nullptr;
};

} // namespace sayvelo
