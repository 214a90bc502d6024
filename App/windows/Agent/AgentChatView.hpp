// The Chat screen: the conversation's bubbles, an error banner and the capsule composer.
#pragma once

#include <Agent/AgentViewModel.hpp>

#include <QWidget>

#include <map>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

namespace sayvelo {

class ChatBubble;
class ChatComposerButton;

/// Lays out and forwards: it shows the view model's messages, state and draft and calls its
/// operations; every rule lives in the view model. Showing the screen starts a conversation when
/// the model has none. Appending a message scrolls the list to it; text streaming into a bubble
/// does not move the list. Main thread only; owned by its Qt parent, and must be destroyed
/// before the view model it borrows.
class AgentChatView : public QWidget {
    Q_OBJECT
public:
    explicit AgentChatView(AgentViewModel &model, QWidget *parent = nullptr);
    ~AgentChatView() override;

    QScrollArea *messageList() const { return m_list; }
    QWidget *typingRow() const { return m_typingRow; }
    QWidget *errorBanner() const { return m_banner; }
    QLabel *errorText() const { return m_bannerText; }
    QPlainTextEdit *field() const { return m_field; }
    ChatComposerButton *sendButton() const { return m_send; }
    ChatComposerButton *cancelButton() const { return m_cancel; }
    /// The row showing the message with `id`, or null.
    ChatBubble *bubble(const std::string &id) const;
    /// The scroll position the last append asked for.
    int scrollTargetForTesting() const { return m_scrollTarget; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onModelChanged(AgentViewModel::Change change);
    void syncMessages();
    void syncState();
    void syncDraft();
    void submit();
    void scrollToLastMessage();

    AgentViewModel &m_model;
    AgentViewModel::ObserverId m_observer = 0;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_typingRow = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QWidget *m_capsule = nullptr;
    QPlainTextEdit *m_field = nullptr;
    ChatComposerButton *m_send = nullptr;
    ChatComposerButton *m_cancel = nullptr;
    QPropertyAnimation *m_scroll = nullptr;
    std::vector<ChatBubble *> m_rows;
    std::size_t m_shownCount = 0;
    int m_scrollTarget = -1;
    bool m_writingDraft = false;
};

} // namespace sayvelo
