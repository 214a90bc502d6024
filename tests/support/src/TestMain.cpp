// Entry point of every test executable.
#include <Core/ProcessSignals.hpp>

#include <gmock/gmock.h>

int main(int argc, char **argv)
{
    sayvelo::ignoreSigpipe();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
