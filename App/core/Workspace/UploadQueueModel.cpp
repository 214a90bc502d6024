// Queueing dropped files and naming them for their rows.
#include "Workspace/UploadQueueModel.hpp"

#include <utility>

namespace sayvelo {

// Collects paths in arrival order, reporting each append, and derives a row's name from a path by
// text alone.
void UploadQueueModel::append(std::string path)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_files.push_back(std::move(path));
    if (m_onChanged) {
        m_onChanged();
    }
}

std::string UploadQueueModel::displayName(std::string_view path)
{
    const auto end = path.find_last_not_of('/');
    // Empty or nothing but slashes: "/" is shown as "/".
    if (end == std::string_view::npos) {
        return std::string(path);
    }
    // "/a/b//" is cut to "/a/b", whose last slash is at 2, giving "b".
    const auto trimmed = path.substr(0, end + 1);
    const auto slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

} // namespace sayvelo
