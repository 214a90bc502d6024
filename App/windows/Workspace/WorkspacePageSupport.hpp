// What the workspace pages share: their paper page shell and localisable texts.
#pragma once

#include <QString>

class QWidget;

namespace sayvelo {

class SayveloPage;

/// A 900-wide page with 24 pixels of padding on the paper colour, filling `host` edge to edge.
SayveloPage *addPaperPage(QWidget &host);

/// The translation of `english`, or `english` itself when there is none.
QString localizedText(const char *english);

} // namespace sayvelo
