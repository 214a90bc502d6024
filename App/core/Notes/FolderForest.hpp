// The folders the folder tree shows, nested under their parents.
#pragma once

#include <PersistenceKit/FoldersStore.hpp>

#include <vector>

namespace sayvelo {

/// One shown folder with the folders shown beneath it, in the store's order. Plain value.
struct FolderNode {
    FolderRecord folder;
    std::vector<FolderNode> children;
};

/// The folders reachable from the top-level folders by following parent links downwards. A
/// folder whose parent is missing, a folder that is its own parent and folders whose parents
/// form a cycle are not reached; a folder met a second time (a tree with one id under two
/// parents) is shown only the first time, so the walk always ends. Pure; any thread.
std::vector<FolderNode> folderForest(const FoldersStore::Tree &tree);

} // namespace sayvelo
