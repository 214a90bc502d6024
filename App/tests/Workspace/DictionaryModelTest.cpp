// The custom dictionary's entries, draft, budget and writes over a settings store.
#include "WorkspaceTestSupport.hpp"

#include <Workspace/DictionaryModel.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sayvelo {
namespace {

using Words = std::vector<std::string>;

// A model over the fixture's store, loaded.
struct Loaded {
    // Settling runs the reply to load(), so a test starts with the stored list already in
    // entries().
    explicit Loaded(test::DictionaryFixture &f) : fixture(f), model(*f.settings, f.worker)
    {
        model.load();
        fixture.settle();
    }
    // Settles as well, so the write and its reply are both done on return. Tests that need the
    // reply still pending call model.add() themselves.
    void add(const std::string &draft)
    {
        model.setDraft(draft);
        model.add();
        fixture.settle();
    }
    // Must outlive this object, because the model works on the fixture's settings store and
    // worker.
    test::DictionaryFixture &fixture;
    DictionaryModel model;
};

// The budget is the sum of the trimmed lengths plus two for each join: "abc" and "defgh" give 3 +
// 2 + 5 = 10. Blank entries add neither length nor a join. Length is counted in visible
// characters, so the emoji with its skin tone is 1 and the pair with "é" comes to 1 + 2 + 1 = 4.
TEST(DictionaryModel, BudgetCountsTrimmedEntriesJoinedWithCommas)
{
    const struct {
        const char *name;
        Words entries;
        std::size_t budget;
    } cases[] = {
        {"empty list", {}, 0},
        {"two entries", {"abc", "defgh"}, 10},
        {"padding and blanks dropped", {" abc\t", "", " \t ", "defgh"}, 10},
        {"line breaks count", {"a\nb"}, 3},
        {"one character per emoji", {"👍🏽", "é"}, 4},
        {"exactly the budget", {std::string(400, 'a'), std::string(398, 'b')}, 800},
        {"one over", {std::string(400, 'a'), std::string(399, 'b')}, 801},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DictionaryModel::budgetOf(c.entries), c.budget) << c.name;
    }
}

// The budget warns and does not block: 800 is still within it, 801 is over, and entries added past
// that point are kept and written like the others.
TEST(DictionaryModel, OverBudgetFromEightHundredAndOneYetAddingGoesOn)
{
    test::DictionaryFixture f;
    f.store({std::string(797, 'a')});
    Loaded page(f);
    EXPECT_EQ(page.model.budget(), 797u);

    page.add("bc"); // 797 + 2 + 2 = 801
    ASSERT_EQ(page.model.entries(), (Words{std::string(797, 'a'), "bc"}));
    EXPECT_TRUE(page.model.isOverBudget());
    page.add("more");
    EXPECT_EQ(page.model.entries().size(), 3u);
    EXPECT_EQ(f.stored(), page.model.entries());

    // The higher position goes first, so "bc" is still at 1 for the second removal. Only the
    // 797-character entry remains.
    page.model.remove(2);
    page.model.remove(1);
    page.add("b"); // 797 + 2 + 1 = 800
    EXPECT_EQ(page.model.budget(), 800u);
    EXPECT_FALSE(page.model.isOverBudget());
}

// Trimming takes spaces and tabs from the ends only, so the space in "New York" survives. A line
// break stops it: " \nbreak" loses its leading space and keeps the break.
TEST(DictionaryModel, AddTrimsSpacesAndTabsButNotLineBreaks)
{
    const struct {
        const char *draft;
        const char *added;
    } cases[] = {
        {"  Quenwick\t", "Quenwick"},
        {"\tNew York ", "New York"},
        {"line\n", "line\n"},
        {" \nbreak", "\nbreak"},
    };
    for (const auto &c : cases) {
        test::DictionaryFixture f;
        Loaded page(f);
        page.add(c.draft);
        EXPECT_EQ(page.model.entries(), Words{c.added}) << c.draft;
        EXPECT_EQ(f.stored(), Words{c.added}) << c.draft;
        EXPECT_EQ(page.model.draft(), "");
    }
}

TEST(DictionaryModel, ABlankDraftAddsNothingAndKeepsItsText)
{
    test::DictionaryFixture f;
    Loaded page(f);
    page.model.setDraft(" \t  ");
    EXPECT_FALSE(page.model.canAdd());
    page.model.add();
    f.settle();
    EXPECT_TRUE(page.model.entries().empty());
    EXPECT_EQ(page.model.draft(), " \t  ");
    // stored() is nullopt only while the key has no data. A write of an unchanged empty list would
    // give an empty vector here instead.
    EXPECT_EQ(f.stored(), std::nullopt) << "nothing was written";
}

// The comparison trims the draft first and folds case beyond ASCII, so "ärger" matches "Ärger".
// The entry keeps the spelling it was stored with.
TEST(DictionaryModel, ADuplicateIgnoringCaseOnlyClearsTheDraft)
{
    test::DictionaryFixture f;
    f.store({"Quenwick", "Ärger"});
    Loaded page(f);
    f.defaults->failWrites = true; // any write would now show up as an error

    for (const char *draft : {"quenwick", " QUENWICK\t", "ärger"}) {
        page.add(draft);
        EXPECT_EQ(page.model.draft(), "") << draft;
        EXPECT_EQ(page.model.entries(), (Words{"Quenwick", "Ärger"})) << draft;
        EXPECT_EQ(page.model.writeError(), std::nullopt) << draft;
    }
}

TEST(DictionaryModel, LoadShowsTheStoredListAsItIsAndKeepsTheDraft)
{
    test::DictionaryFixture f;
    Loaded empty(f);
    EXPECT_TRUE(empty.model.entries().empty());
    EXPECT_EQ(empty.model.budget(), 0u);

    // These are entries that add() would trim or turn away: padding, a duplicate in another case
    // and a blank. load() must not tidy them up.
    const Words stored{" padded ", "dup", "DUP", ""};
    f.store(stored);
    empty.model.setDraft("typing");
    empty.model.load();
    f.settle();
    EXPECT_EQ(empty.model.entries(), stored);
    EXPECT_EQ(empty.model.draft(), "typing");
}

TEST(DictionaryModel, RemoveTakesTheEntryAtThatPositionAndWritesTheRest)
{
    test::DictionaryFixture f;
    f.store({"one", "two", "three"});
    Loaded page(f);

    // One before the first, one past the last and far outside. Each must leave the list alone.
    for (std::ptrdiff_t outside : {-1, 3, 40}) {
        page.model.remove(outside);
    }
    f.settle();
    EXPECT_EQ(page.model.entries(), (Words{"one", "two", "three"}));

    page.model.remove(1);
    f.settle();
    EXPECT_EQ(page.model.entries(), (Words{"one", "three"}));
    EXPECT_EQ(f.stored(), (Words{"one", "three"}));
}

TEST(DictionaryModel, AFailedWriteIsShownAndTheListGoesBackToWhatIsStored)
{
    test::DictionaryFixture f;
    f.store({"kept"});
    Loaded page(f);
    f.defaults->failWrites = true;

    page.add("lost");
    ASSERT_TRUE(page.model.writeError().has_value());
    EXPECT_NE(page.model.writeError()->find("disk full"), std::string::npos)
        << *page.model.writeError();
    EXPECT_EQ(page.model.entries(), Words{"kept"});
    // A removal fails in the same way as an addition, and the entry taken out comes back.
    page.model.remove(0);
    f.settle();
    EXPECT_EQ(page.model.entries(), Words{"kept"});
    EXPECT_EQ(f.stored(), Words{"kept"});

    f.defaults->failWrites = false;
    // The next write that succeeds also clears the error of the earlier one.
    page.add("saved");
    EXPECT_EQ(page.model.writeError(), std::nullopt);
    EXPECT_EQ(f.stored(), (Words{"kept", "saved"}));
}

TEST(DictionaryModel, AFailureOvertakenByALaterWriteLeavesTheLaterListOnScreen)
{
    test::DictionaryFixture f;
    Loaded page(f);
    f.defaults->failWrites = true;
    page.model.setDraft("first");
    page.model.add();
    f.worker.waitUntilIdleForTesting(); // the write failed; its reply waits on the main queue

    f.defaults->failWrites = false;
    page.model.setDraft("second");
    page.model.add();
    f.settle();
    // When the failure's reply runs, the list already holds both words, and going back to the
    // stored state then would lose the newer edit. Each write carries the whole list, so the
    // second one saves "first" too.
    EXPECT_EQ(page.model.entries(), (Words{"first", "second"}));
    EXPECT_EQ(f.stored(), page.model.entries());
    EXPECT_EQ(page.model.writeError(), std::nullopt);
}

TEST(DictionaryModel, AReplyAfterThePageWentAwayIsDroppedButTheWriteStays)
{
    test::DictionaryFixture f;
    {
        // The inner scope destroys the model before settle() runs the main queue, so the reply
        // finds no model. The fixture, with its store and worker, is still alive.
        Loaded page(f);
        page.model.setDraft("word");
        page.model.add();
    }
    f.settle();
    EXPECT_EQ(f.stored(), Words{"word"});
}

} // namespace
} // namespace sayvelo
