// The page that collects audio files dropped on it.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace sayvelo {

class SayveloCard;
class UploadQueueModel;

/// "Upload": a drop zone that takes dragged files (and only files) and, from the first one on,
/// a "Queue" of one card per dropped file marked "Queued", in drop order. The queue is only
/// collected, never processed, and goes with the page. Main thread only; owned by its Qt parent.
class UploadPage : public QWidget {
    Q_OBJECT
public:
    explicit UploadPage(QWidget *parent = nullptr);
    ~UploadPage() override;

    UploadQueueModel &queue() const { return *m_queue; }
    /// The card that takes drops.
    SayveloCard *dropZone() const { return m_dropZone; }
    /// The "Queue" heading and its cards; hidden while the queue is empty.
    QWidget *queueSection() const { return m_queueSection; }
    /// The file names shown on the queue's cards, in order.
    QStringList shownNames() const;

private:
    void addRow(const std::string &path);

    std::unique_ptr<UploadQueueModel> m_queue;
    SayveloCard *m_dropZone = nullptr;
    QWidget *m_queueSection = nullptr;
    QVBoxLayout *m_queueLayout = nullptr;
    std::vector<QLabel *> m_names;
};

} // namespace sayvelo
