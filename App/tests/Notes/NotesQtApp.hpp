// The one Qt application of the notes widget tests.
#pragma once

#include <QApplication>

#include <filesystem>

namespace sayvelo::test {

inline QApplication &notesApplication()
{
    static int argc = 1;
    static char name[] = "NotesWindowsTests";
    static char *argv[] = {name, nullptr};
    static auto *app = new QApplication(argc, argv);
    return *app;
}

} // namespace sayvelo::test
