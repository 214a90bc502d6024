// The application's paster.
#include "TextInjectionKit/FastPastePaster.hpp"

#include "TextInjectionKit/FastPaste.hpp"

namespace sayvelo {

void FastPastePaster::invoke()
{
    FastPaste::paste();
}

} // namespace sayvelo
