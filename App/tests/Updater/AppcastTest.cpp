// Reading appcast feeds and choosing the update to offer.
#include <Updater/Appcast.hpp>
#include <Updater/UpdateError.hpp>

#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Follows a feed through its two steps: Appcast::parse turns XML into AppcastItem values, and
// Appcast::bestUpdate picks one of them to offer. parse drops items it cannot use and throws
// UpdateError for text that is no feed, while bestUpdate gives nullopt when nothing suitable is
// newer than the running build. This sample has four items, two of them complete: the first has
// its versions as child elements, the second as enclosure attributes.
constexpr const char *kFeed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Sayvelo</title>
    <item>
      <title>Version 2.1</title>
      <sparkle:version>310</sparkle:version>
      <sparkle:shortVersionString>2.1</sparkle:shortVersionString>
      <enclosure url="https://u.example/Sayvelo-2.1.tar.gz" length="1234"
                 type="application/octet-stream" sparkle:edSignature="c2ln"/>
    </item>
    <item>
      <title>Version 2.0</title>
      <enclosure url="https://u.example/Sayvelo-2.0.tar.gz" sparkle:version="300"
                 sparkle:shortVersionString="2.0" length="x" sparkle:edSignature="c2ln"/>
    </item>
    <item><title>No enclosure</title><sparkle:version>400</sparkle:version></item>
    <item><title>No version</title><enclosure url="https://u.example/a.tar.gz"/></item>
  </channel>
</rss>)";

TEST(Appcast, ReadsVersionsFromElementsOrEnclosureAndSkipsIncompleteItems)
{
    const auto items = Appcast::parse(kFeed);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (AppcastItem{"Version 2.1", "310", "2.1",
                                     "https://u.example/Sayvelo-2.1.tar.gz", 1234, "c2ln"}));
    // The length "x" is not a number, so it is left unset, yet the item is kept. A bad length
    // alone does not make an item incomplete.
    EXPECT_EQ(items[1],
              (AppcastItem{"Version 2.0", "300", "2.0", "https://u.example/Sayvelo-2.0.tar.gz",
                           std::nullopt, "c2ln"}));
}

TEST(Appcast, BrokenFeedsAreInvalidFeedErrors)
{
    // Empty text, text that is not XML, XML cut short, and well-formed XML whose root is not a
    // feed all have to end in the same kind of error.
    for (const char *text : {"", "not xml", "<rss><channel><item>", "<html><body/></html>"}) {
        try {
            (void)Appcast::parse(text);
            // Without this, a parse that returned normally would pass the test.
            ADD_FAILURE() << "parsed: " << text;
        } catch (const UpdateError &error) {
            EXPECT_EQ(error.kind(), UpdateError::Kind::InvalidFeed) << text;
        }
    }
}

// An external entity in the feed is neither fetched nor expanded into the item.
TEST(Appcast, ExternalEntitiesStayUnexpanded)
{
    test::TempDir dir;
    // The file really exists and has known content, so an expanded entity would be visible in the
    // title.
    const auto secret = dir.write("secret.txt", "top-secret");
    const std::string feed = R"(<?xml version="1.0"?>
<!DOCTYPE rss [<!ENTITY leak SYSTEM "file://)" +
                             secret.string() + R"(">]>
<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>
<title>&leak;</title><sparkle:version>9</sparkle:version>
<enclosure url="https://u.example/a.tar.gz" sparkle:edSignature="c2ln"/>
</item></channel></rss>)";
    // Two outcomes are accepted: items whose title lacks the file's text, or the whole feed
    // refused as invalid.
    try {
        for (const auto &item : Appcast::parse(feed)) {
            EXPECT_EQ(item.title.find("top-secret"), std::string::npos);
        }
    } catch (const UpdateError &error) {
        EXPECT_EQ(error.kind(), UpdateError::Kind::InvalidFeed);
    }
}

TEST(Appcast, BestUpdateIsTheNewestSignedHttpItemNewerThanTheRunningBuild)
{
    auto item = [](std::string version, std::string url, std::string signature) {
        return AppcastItem{
            "", version, version, std::move(url), std::nullopt, std::move(signature)};
    };
    // Build 330 is out for its empty signature and 340 for its file address. The rest are out of
    // order, so taking the first (305) or the last (310) would be wrong too.
    const std::vector<AppcastItem> items = {
        item("305", "https://u.example/305", "c2ln"), item("320", "https://u.example/320", "c2ln"),
        item("330", "https://u.example/330", ""),     item("340", "file:///tmp/340", "c2ln"),
        item("310", "http://u.example/310", "c2ln"),
    };
    EXPECT_EQ(Appcast::bestUpdate(items, "300")->version, "320");
    EXPECT_EQ(Appcast::bestUpdate(items, "319")->version, "320");
    // An equal build is not newer, so a running 320 is offered nothing.
    EXPECT_EQ(Appcast::bestUpdate(items, "320"), std::nullopt);
    EXPECT_EQ(Appcast::bestUpdate(items, "400"), std::nullopt);
    EXPECT_EQ(Appcast::bestUpdate({}, "0"), std::nullopt);
}

} // namespace
} // namespace sayvelo
