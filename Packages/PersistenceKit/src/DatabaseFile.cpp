// Looking at a database file without opening it, so a pipe cannot block the look.
#include "DatabaseFile.hpp"

#include "PersistenceKit/PersistenceError.hpp"

#include <system_error>

namespace sayvelo {

void requireRegularFileOrNothing(const std::filesystem::path &file)
{
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found ||
        status.type() == std::filesystem::file_type::regular) {
        return;
    }
    if (error) {
        throw PersistenceError::databaseOpenFailed(file.string() + ": " + error.message());
    }
    throw PersistenceError::databaseOpenFailed(file.string() + " is not a regular file");
}

} // namespace sayvelo
