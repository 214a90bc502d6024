// The main type scale.
#pragma once

#include <QFont>

namespace sayvelo {

/// The 11 fonts of the main type scale. Each call builds a new font; callers may keep it.
/// Main thread only.
struct SayveloType {
    SayveloType() = delete;

    static QFont caption();      ///< 11 px regular
    static QFont captionEmph();  ///< 11 px semibold
    static QFont body();         ///< 13 px regular
    static QFont bodyEmph();     ///< 13 px semibold
    static QFont mono();         ///< 11 px regular, monospace
    static QFont title();        ///< 15 px semibold, serif
    static QFont titleLarge();   ///< 20 px semibold, serif
    static QFont display();      ///< 28 px regular, serif
    static QFont displayLarge(); ///< 34 px regular, serif
    static QFont hand();         ///< the same font as titleLarge()
    static QFont handLarge();    ///< the same font as display()
};

} // namespace sayvelo
