// The folders the folder tree shows, in the order it shows them, each under its parent.
#pragma once

#include <PersistenceKit/FoldersStore.hpp>

#include <cstddef>
#include <optional>
#include <vector>

namespace sayvelo {

/// One shown folder. Plain value.
struct FolderNode {
    FolderRecord folder;
    /// The position in the forest of the folder it is shown beneath; none at the top level.
    std::optional<std::size_t> parent;
};

/// The folders reachable from the top-level folders by following parent links downwards, in
/// display order: each folder, then the folders beneath it in the store's order, each followed
/// by its own, so a folder always comes after its parent. A folder whose parent is missing, a
/// folder that is its own parent and folders whose parents form a cycle are not reached; a
/// folder met a second time (a tree with one id under two parents) is shown only the first
/// time, so the walk always ends. The walk keeps its own stack and the result is flat, so
/// folders nested to any depth neither overflow the call stack nor free recursively. Pure; any
/// thread.
std::vector<FolderNode> folderForest(const FoldersStore::Tree &tree);

} // namespace sayvelo
