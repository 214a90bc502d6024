// The card in the bottom-right corner that shows the pasted text for a few seconds.
#pragma once

#include <App/AppPlatform.hpp>
#include <Overlays/TranscriptionPreviewModel.hpp>

#include <QObject>

#include <memory>

namespace sayvelo {

class FloatingPanel;
class TranscriptionPreviewView;

/// Shows the pasted text on a 380 × 120 floating panel, 24 from the right and 80 above the
/// bottom of the primary screen's available area, until the countdown of the latest show ends,
/// "Copy" puts the text on the clipboard or the close button is used. Showing it or clicking
/// into it never takes the keyboard focus. Main thread only; owned by the composition root. The
/// countdown runs on `clock` and comes back through `mainQueue`, which must outlive it.
class TranscriptionPreviewOverlay final : public QObject, public TranscriptionPreviewPresenter {
    Q_OBJECT
public:
    TranscriptionPreviewOverlay(MainQueue &mainQueue, Clock &clock);
    ~TranscriptionPreviewOverlay() override;

    void show(const std::string &text, std::chrono::seconds autoDismissAfter) override;

    FloatingPanel &panel() const { return *m_panel; }
    const TranscriptionPreviewModel &model() const { return m_model; }

private:
    void update();

    TranscriptionPreviewModel m_model;
    std::unique_ptr<FloatingPanel> m_panel;
    TranscriptionPreviewView *m_view = nullptr;
};

} // namespace sayvelo
