// The application's paster.
#include "TextInjectionKit/FastPastePaster.hpp"

#include "TextInjectionKit/FastPaste.hpp"

namespace sayvelo {

void FastPastePaster::invoke()
{
    FastPaste::paste(m_clock, m_keyboard);
}

} // namespace sayvelo
