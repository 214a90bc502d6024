// The folder tree walks down from the top-level folders and always ends.
#include <Notes/FolderForest.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

FolderRecord folder(const char *id, std::optional<std::string> parent, const char *name)
{
    return FolderRecord{id, std::move(parent), name, 0, Instant{}, std::nullopt};
}

// "a(b(c)),d" for the shown ids, to compare shapes in one line.
std::string shape(const std::vector<FolderNode> &nodes)
{
    std::string text;
    for (const auto &node : nodes) {
        if (!text.empty()) {
            text += ",";
        }
        text += node.folder.id;
        if (!node.children.empty()) {
            text += "(" + shape(node.children) + ")";
        }
    }
    return text;
}

TEST(FolderForest, NestsChildrenInTheStoresOrder)
{
    FoldersStore::Tree tree;
    tree[std::nullopt] = {folder("a", std::nullopt, "Work"), folder("d", std::nullopt, "Work")};
    tree["a"] = {folder("b", "a", "Plans")};
    tree["b"] = {folder("c", "b", "2026")};
    tree["d"] = {};
    EXPECT_EQ(shape(folderForest(tree)), "a(b(c)),d");
    EXPECT_TRUE(folderForest({}).empty());
}

TEST(FolderForest, CyclesSelfParentsAndOrphansAreNotShownAndEnd)
{
    FoldersStore::Tree tree;
    tree[std::nullopt] = {folder("root", std::nullopt, "Root")};
    // x and y are each other's parent, s is its own, o's parent is gone.
    tree["x"] = {folder("y", "x", "Y")};
    tree["y"] = {folder("x", "y", "X")};
    tree["s"] = {folder("s", "s", "Self")};
    tree["gone"] = {folder("o", "gone", "Orphan")};
    EXPECT_EQ(shape(folderForest(tree)), "root");

    // A tree that lists a folder beneath its own descendant stops at the second meeting.
    tree["root"] = {folder("child", "root", "Child")};
    tree["child"] = {folder("root", "child", "Root again")};
    EXPECT_EQ(shape(folderForest(tree)), "root(child)");
}

} // namespace
} // namespace sayvelo
