// The clock the main window's screens time their delays with.
#pragma once

namespace sayvelo {

class Clock;

/// The system clock shared by the screens (search debounce, "Copied" feedback), made on first
/// use and kept for the whole process. Main thread only to obtain; the clock is any thread.
Clock &screenClock();

} // namespace sayvelo
