// The preview card's panel, placement and countdown.
#include "Overlays/TranscriptionPreviewOverlay.hpp"

#include "Overlays/FloatingPanel.hpp"
#include "Overlays/TranscriptionPreviewView.hpp"

#include <Overlays/OverlayGeometry.hpp>

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace sayvelo {

TranscriptionPreviewOverlay::TranscriptionPreviewOverlay(MainQueue &mainQueue, Clock &clock)
    : m_model(mainQueue, clock,
              [](const std::string &text) {
                  // setText replaces everything on the clipboard by this one plain text.
                  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
              }),
      m_panel(std::make_unique<FloatingPanel>(QSize(int(kPreviewPanelWidth),
                                                    int(kPreviewPanelHeight))))
{
    m_panel->setObjectName("transcriptionPreviewPanel");
    auto *layout = new QVBoxLayout(m_panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new TranscriptionPreviewView([this] { m_model.copy(); },
                                          [this] { m_model.dismiss(); }, m_panel.get());
    layout->addWidget(m_view);
    m_panel->setContentShape(TranscriptionPreviewView::cardShape(QRectF(m_panel->rect())));
    m_model.setOnChange([this] { update(); });
}

TranscriptionPreviewOverlay::~TranscriptionPreviewOverlay() = default;

void TranscriptionPreviewOverlay::show(const std::string &text,
                                       std::chrono::seconds autoDismissAfter)
{
    m_model.show(text, autoDismissAfter);
}

void TranscriptionPreviewOverlay::update()
{
    if (!m_model.isShown()) {
        m_panel->orderOut();
        return;
    }
    m_view->setText(QString::fromStdString(m_model.text()));
    // With the desktop's fonts three lines, the header and the button can need a few pixels
    // more than 120: the card then grows upwards rather than cut its last line.
    const int height =
        std::max(int(kPreviewPanelHeight), m_view->preferredHeight(int(kPreviewPanelWidth)));
    if (height != m_panel->height()) {
        m_panel->setFixedSize(int(kPreviewPanelWidth), height);
        m_panel->setContentShape(TranscriptionPreviewView::cardShape(QRectF(m_panel->rect())));
    }
    // The card always goes to the primary screen, whatever screen the pointer is on.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const OverlayRect frame = previewPanelFrame(
            {double(area.x()), double(area.y()), double(area.width()), double(area.height())},
            height);
        m_panel->move(int(frame.x), int(frame.y));
    }
    m_panel->orderFrontRegardless();
}

} // namespace sayvelo
