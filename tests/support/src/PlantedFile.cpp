// Planting pipes and huge files, and freeing a call that waits on a pipe.
#include "TestSupport/PlantedFile.hpp"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sayvelo::test {

void plantPipe(const std::filesystem::path &path)
{
    if (::mkfifo(path.c_str(), 0600) != 0) {
        throw std::system_error(errno, std::generic_category(), "mkfifo " + path.string());
    }
}

void plantHugeFile(const std::filesystem::path &path, std::uintmax_t bytes, const std::string &head)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << head;
        if (!out) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    std::filesystem::resize_file(path, bytes);
}

bool waitedOnPipe(const std::filesystem::path &pipe, const std::function<void()> &call)
{
    std::promise<void> returned;
    auto rescue = std::async(std::launch::async, [&pipe, done = returned.get_future()] {
        if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
            return false;
        }
        // A reader stuck opening the pipe goes on once a writer has come and gone.
        ::close(::open(pipe.c_str(), O_RDWR | O_NONBLOCK));
        return true;
    });
    try {
        call();
    } catch (...) {
        returned.set_value();
        rescue.get();
        throw;
    }
    returned.set_value();
    return rescue.get();
}

} // namespace sayvelo::test
