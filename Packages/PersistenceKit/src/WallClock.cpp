// The system wall clock as an AppClock.
#include "PersistenceKit/WallClock.hpp"

namespace sayvelo {
namespace {

class SystemWallClock final : public AppClock {
public:
    Instant now() const override { return std::chrono::system_clock::now(); }
};

} // namespace

const AppClock &wallClock()
{
    static const SystemWallClock clock;
    return clock;
}

} // namespace sayvelo
