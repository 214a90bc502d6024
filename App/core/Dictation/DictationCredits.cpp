// Credit estimate of a dictation.
#include "Dictation/DictationCredits.hpp"

#include <algorithm>
#include <cmath>

namespace sayvelo {

int dictationCredits(double seconds)
{
    const double product = ((seconds * 0.0001) * 1.5) * 10000.0;
    return std::max(1, static_cast<int>(std::ceil(product)));
}

} // namespace sayvelo
