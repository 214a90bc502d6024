// The real wall clock the stores stamp their records with unless a test hands them another.
#pragma once

#include <Core/AppClock.hpp>

namespace sayvelo {

/// The system's wall clock. Stateless; any thread; lives for the whole process.
const AppClock &wallClock();

} // namespace sayvelo
