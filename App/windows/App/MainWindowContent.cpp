// A plain main window content until the window shell replaces it here.
#include "App/MainWindowContent.hpp"

#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SayveloType.hpp>

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace sayvelo {

QWidget *createMainWindowContent(AppEnvironment &, QWidget *parent)
{
    auto *content = new QWidget(parent);
    content->setObjectName("mainWindowContent");
    content->setMinimumSize(900, 600);
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, SayveloColor::paper.color());
    content->setPalette(palette);

    auto *title = new QLabel("Sayvelo", content);
    title->setTextFormat(Qt::PlainText);
    title->setFont(SayveloType::display());
    title->setAlignment(Qt::AlignCenter);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, SayveloColor::ink.color());
    title->setPalette(titlePalette);

    auto *layout = new QVBoxLayout(content);
    layout->addWidget(title);
    return content;
}

} // namespace sayvelo
