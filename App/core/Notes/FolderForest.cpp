// Walks the grouped folders from the top level down, each folder at most once.
#include "Notes/FolderForest.hpp"

#include <string>
#include <unordered_set>

namespace sayvelo {

std::vector<FolderNode> folderForest(const FoldersStore::Tree &tree)
{
    // Parent links come from other devices through sync, so the nesting may be as deep as
    // there are folders: the walk keeps its place on a stack of its own, not the call stack.
    struct Siblings {
        const std::vector<FolderRecord> *folders;
        std::size_t next;
        std::optional<std::size_t> parent;
    };
    const auto childrenOf = [&tree](const std::optional<std::string> &parent) {
        const auto found = tree.find(parent);
        return found == tree.end() ? nullptr : &found->second;
    };
    std::vector<FolderNode> forest;
    std::unordered_set<std::string> seen;
    std::vector<Siblings> stack;
    if (const auto *top = childrenOf(std::nullopt)) {
        stack.push_back({top, 0, std::nullopt});
    }
    while (!stack.empty()) {
        Siblings &level = stack.back();
        if (level.next == level.folders->size()) {
            stack.pop_back();
            continue;
        }
        const FolderRecord &folder = (*level.folders)[level.next++];
        if (!seen.insert(folder.id).second) {
            continue;
        }
        forest.push_back(FolderNode{folder, level.parent});
        if (const auto *children = childrenOf(folder.id); children && !children->empty()) {
            stack.push_back({children, 0, forest.size() - 1});
        }
    }
    return forest;
}

} // namespace sayvelo
