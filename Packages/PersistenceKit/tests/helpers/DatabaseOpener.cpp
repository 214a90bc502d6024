// A second program on the database file: waits for a line on its standard input, then opens the
// database named by its argument as the application does, and exits 0 when that succeeded or 1
// with the error on standard error.
#include <PersistenceKit/Database.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: database_opener FILE\n", stderr);
        return 2;
    }
    // The test starts every opener first and lets them go together.
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
    try {
        sayvelo::Database database{std::filesystem::path(argv[1])};
    } catch (const std::exception &error) {
        std::fprintf(stderr, "database_opener: %s\n", error.what());
        return 1;
    }
    return 0;
}
