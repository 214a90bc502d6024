// The paper page shell of the workspace pages.
#include "Workspace/WorkspacePageSupport.hpp"

#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SayveloPage.hpp>
#include <LocalizationKit/TextLookup.hpp>

#include <QVBoxLayout>

namespace sayvelo {

SayveloPage *addPaperPage(QWidget &host)
{
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new SayveloPage(900, 24, &host);
    page->setFrameShape(QFrame::NoFrame);
    // The page's canvas is see-through; the viewport carries the paper colour.
    page->viewport()->setAutoFillBackground(true);
    QPalette paper = page->viewport()->palette();
    paper.setColor(QPalette::Window, SayveloColor::paper.color());
    page->viewport()->setPalette(paper);
    layout->addWidget(page);
    return page;
}

QString localizedText(const char *english)
{
    return QString::fromStdString(TextLookup::shared().text(english, english));
}

} // namespace sayvelo
