// The update dialogs as the core asks for them, so the rules run without a window.
#pragma once

#include <Core/UniqueFunction.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace sayvelo {

/// One dialog of the updater: its texts and buttons, first button the default.
struct UpdateAlert {
    enum class Kind { NotConfigured, Checking, UpToDate, UpdateAvailable, Downloaded, Failed };
    Kind kind;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
};

/// Shows the updater's dialogs and hands a verified file to the user. Main thread only; owned
/// by the composition root, outliving the update controller.
class UpdateAlertPresenter {
public:
    using Choice = UniqueFunction<void(std::size_t buttonIndex)>;

    virtual ~UpdateAlertPresenter() = default;
    /// Shows `alert` without waiting; `onChoice` runs once with the index of the button the user
    /// picked (closing the dialog picks the last button). An alert closed by `dismiss` never calls
    /// it.
    virtual void present(const UpdateAlert &alert, Choice onChoice) = 0;
    /// Closes the shown alerts of `kind`, if any.
    virtual void dismiss(UpdateAlert::Kind kind) = 0;
    /// Opens the folder that holds `file` in the file manager. Never runs the file.
    virtual void revealFile(const std::filesystem::path &file) = 0;
};

} // namespace sayvelo
