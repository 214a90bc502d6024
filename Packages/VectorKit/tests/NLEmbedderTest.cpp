// Word-vector embeddings from a small fastText model trained by the test.
#include <VectorKit/NLEmbedder.hpp>

#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace sayvelo {
namespace {

// Embeds text by averaging word vectors from a tiny fastText model, trained once before the first
// test with the command-line tool. The model lives in a temporary directory shared by the whole
// suite, and each test loads it by path into an embedder of its own. Training output can vary
// between runs, so the tests compare vectors with one another and not with fixed numbers.
class NLEmbedderTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new test::TempDir;
        std::ostringstream corpus;
        const char *sentences[] = {"the cat chased the dog", "a dog is a loyal pet",
                                   "the cat is a quiet pet", "tea and coffee are drinks",
                                   "coffee wakes me up",     "green tea is calm"};
        // Cycles through the six sentences, so each occurs 33 or 34 times.
        for (int i = 0; i < 200; ++i) {
            corpus << sentences[i % 6] << "\n";
        }
        const auto input = s_dir->write("corpus.txt", corpus.str());
        // No subword n-grams: a word the model never saw then has no vector at all.
        const std::string command =
            std::string(FASTTEXT_TOOL) + " skipgram -input " + input.string() + " -output " +
            s_dir->file("en").string() +
            " -dim 16 -epoch 5 -minCount 1 -minn 0 -maxn 0 -thread 2 -verbose 0";
        // A non-zero status means training failed, and then there is no model for the tests to
        // load.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    // The tool appends ".bin" to the output prefix "en" it was given.
    static std::filesystem::path model() { return s_dir->file("en.bin"); }

    // Owned by the suite: created before the first test and deleted after the last.
    static test::TempDir *s_dir;
};

test::TempDir *NLEmbedderTest::s_dir = nullptr;

TEST_F(NLEmbedderTest, AveragesTheKnownLowerCasedWords)
{
    NLEmbedder embedder("en", model());
    ASSERT_EQ(embedder.dimension(), 16);
    const auto cat = embedder.embed("cat");
    const auto dog = embedder.embed("dog");
    ASSERT_TRUE(cat && dog);
    ASSERT_EQ(cat->size(), 16u);
    const auto both = embedder.embed("  Cat, DOG!  ");
    ASSERT_TRUE(both);
    for (std::size_t i = 0; i < 16; ++i) {
        // The sum is halved because two words were found; case, commas and padding play no part.
        EXPECT_NEAR((*both)[i], ((*cat)[i] + (*dog)[i]) * 0.5f, 1e-6f);
    }
    // Only known words count in the divisor, so the sum is divided by 1 here and equals "cat"
    // exactly.
    EXPECT_EQ(embedder.embed("cat zyxwq"), cat) << "unknown words do not dilute the mean";
}

TEST_F(NLEmbedderTest, NothingForBlankOrUnknownText)
{
    NLEmbedder embedder("en", model());
    EXPECT_EQ(embedder.embed(" \t\n"), std::nullopt);
    // Neither word was in the corpus, so there is nothing to average and no zero vector is
    // returned in its place.
    EXPECT_EQ(embedder.embed("zyxwq qwxyz"), std::nullopt);
}

TEST_F(NLEmbedderTest, MissingOrBrokenModelMeansNoEmbeddings)
{
    // A dimension of 0 is how a caller can tell that no model was loaded; the constructor does not
    // throw.
    EXPECT_EQ(NLEmbedder("en", s_dir->file("absent.bin")).dimension(), 0);
    const auto broken = s_dir->write("broken.bin", "not a model");
    NLEmbedder embedder("en", broken);
    EXPECT_EQ(embedder.dimension(), 0);
    EXPECT_EQ(embedder.embed("cat"), std::nullopt);
}

TEST_F(NLEmbedderTest, DefaultPathFollowsTheEnvironment)
{
    {
        // The braces end this object's life before the next check, so the two variables are tried
        // separately.
        test::ScopedEnv configured("SAYVELO_EMBEDDINGS_MODEL", model().c_str());
        EXPECT_EQ(NLEmbedder("en").dimension(), 16);
    }
    test::ScopedEnv dataHome("XDG_DATA_HOME", "/data");
    // Only the path is built, so no file has to exist there.
    EXPECT_EQ(NLEmbedder::defaultModelPath("en"), "/data/sayvelo/embeddings/en.bin");
}

} // namespace
} // namespace sayvelo
