// The files dropped on the upload page, in the order they arrived.
#pragma once

#include <Core/Assert.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

/// The upload queue: the paths of dropped files, folders included, duplicates kept, nothing
/// checked and nothing stored. It only grows while the page is shown and starts empty with
/// each new page. Main thread only; owned by the page.
class UploadQueueModel {
public:
    const std::vector<std::string> &files() const { return m_files; }
    bool empty() const { return m_files.empty(); }

    /// Appends `path` to the end of the queue.
    void append(std::string path);

    /// Called after each append.
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

    /// The last component of `path` (a file's name with its extension, or a folder's name),
    /// ignoring trailing slashes; the path itself when it has no other component.
    static std::string displayName(std::string_view path);

private:
    std::vector<std::string> m_files;
    std::function<void()> m_onChanged;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
