// Walks the grouped folders from the top level down, each folder at most once.
#include "Notes/FolderForest.hpp"

#include <set>
#include <string>

namespace sayvelo {
namespace {

std::vector<FolderNode> childrenOf(const FoldersStore::Tree &tree,
                                   const std::optional<std::string> &parent,
                                   std::set<std::string> &seen)
{
    std::vector<FolderNode> nodes;
    const auto found = tree.find(parent);
    if (found == tree.end()) {
        return nodes;
    }
    for (const FolderRecord &folder : found->second) {
        if (!seen.insert(folder.id).second) {
            continue;
        }
        nodes.push_back(FolderNode{folder, childrenOf(tree, folder.id, seen)});
    }
    return nodes;
}

} // namespace

std::vector<FolderNode> folderForest(const FoldersStore::Tree &tree)
{
    std::set<std::string> seen;
    return childrenOf(tree, std::nullopt, seen);
}

} // namespace sayvelo
