// The folder tree walks down from the top-level folders and always ends.
#include <Notes/FolderForest.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pthread.h>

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
    std::vector<std::size_t> depths;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto &parent = nodes[i].parent;
        EXPECT_TRUE(!parent || *parent < i) << "a folder comes after its parent";
        depths.push_back(parent ? depths[*parent] + 1 : 0);
        if (i > 0 && depths[i] > depths[i - 1]) {
            text += "(";
        } else if (i > 0) {
            text += std::string(depths[i - 1] - depths[i], ')') + ",";
        }
        text += nodes[i].folder.id;
    }
    return text + std::string(depths.empty() ? 0 : depths.back(), ')');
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

// Runs `body` on a thread with a 256 KiB stack: a walk that took a frame per level would
// overflow it within a few thousand levels.
template <typename Body> void onSmallStack(Body body)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    const auto run = [](void *argument) -> void * {
        (*static_cast<Body *>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Parent links arrive through sync, so the nesting can be as deep as there are folders.
TEST(FolderForest, AChainAHundredThousandDeepIsWalkedAndFreedWithoutRecursion)
{
    constexpr int kDepth = 100000;
    FoldersStore::Tree tree;
    tree[std::nullopt] = {folder("f0", std::nullopt, "F")};
    for (int i = 1; i < kDepth; ++i) {
        const std::string parent = "f" + std::to_string(i - 1);
        tree[parent] = {folder(("f" + std::to_string(i)).c_str(), parent, "F")};
    }
    onSmallStack([&] {
        {
            const auto forest = folderForest(tree);
            ASSERT_EQ(forest.size(), static_cast<std::size_t>(kDepth));
            for (std::size_t i = 1; i < forest.size(); ++i) {
                ASSERT_EQ(forest[i].parent, i - 1) << "at depth " << i;
                ASSERT_EQ(forest[i].folder.id, "f" + std::to_string(i));
            }
        }
        // Closing the chain on itself adds nothing and still ends.
        const std::string last = "f" + std::to_string(kDepth - 1);
        tree[last] = {folder("f0", last, "F")};
        EXPECT_EQ(folderForest(tree).size(), static_cast<std::size_t>(kDepth));
    });
}

} // namespace
} // namespace sayvelo
