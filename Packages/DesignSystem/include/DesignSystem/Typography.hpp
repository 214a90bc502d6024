// The second, smaller type scale.
#pragma once

#include <QFont>

namespace sayvelo {

/// Five fonts built like SayveloType's. Main thread only.
struct Typography {
    Typography() = delete;

    static QFont caption();    ///< 11 px regular
    static QFont body();       ///< 13 px regular
    static QFont title();      ///< 15 px semibold, serif
    static QFont titleLarge(); ///< 20 px semibold, serif
    static QFont bodyMono();   ///< 11 px regular, monospace
};

} // namespace sayvelo
