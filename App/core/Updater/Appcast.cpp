// Appcast reading with libxml2; nothing in the feed is fetched or expanded while parsing.
#include "Updater/Appcast.hpp"

#include "Updater/UpdateError.hpp"
#include "Updater/VersionComparator.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <memory>

namespace sayvelo::Appcast {
namespace {

// Turns feed XML into a list of items and picks the one to offer. `parse` walks rss, channel and
// item elements, and `itemFrom` builds each entry from the item's children and its enclosure's
// attributes. An unusable entry is skipped, while a feed that is unreadable as a whole throws.
// `bestUpdate` then works on the parsed list alone; it requires a signature to be present but does
// not verify it.
constexpr const char *kSparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

// Frees the document on each way out of `parse`, including the throws after parsing. The nodes
// belong to the document, so items hold copied strings.
struct DocumentDeleter {
    void operator()(xmlDoc *document) const { xmlFreeDoc(document); }
};

// Compares the local name only, case-sensitively; where the namespace matters the caller tests it
// separately.
bool hasName(const xmlNode *node, const char *name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0;
}

// Compares the namespace address, not the prefix, so a feed may bind any prefix to it.
bool isSparkle(const xmlNode *node)
{
    return node->ns != nullptr && node->ns->href != nullptr &&
           xmlStrcmp(node->ns->href, BAD_CAST kSparkleNamespace) == 0;
}

std::string trimmed(std::string text)
{
    // The parameter is unsigned because `std::isspace` is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

std::string contentOf(const xmlNode *node)
{
    // libxml2 returns an allocated copy that the caller must release with `xmlFree`.
    xmlChar *content = xmlNodeGetContent(node);
    if (content == nullptr) {
        return {};
    }
    std::string text(reinterpret_cast<const char *>(content));
    xmlFree(content);
    return trimmed(std::move(text));
}

// An absent attribute gives nullopt and a present but blank one an empty text.
std::optional<std::string> sparkleAttribute(const xmlNode *node, const char *name)
{
    xmlChar *value = xmlGetNsProp(node, BAD_CAST name, BAD_CAST kSparkleNamespace);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return trimmed(std::move(text));
}

std::optional<std::string> plainAttribute(const xmlNode *node, const char *name)
{
    // Matches only attributes without a namespace, so a namespaced "url" or "length" is not taken
    // for the plain one.
    xmlChar *value = xmlGetNoNsProp(node, BAD_CAST name);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return trimmed(std::move(text));
}

std::optional<std::int64_t> lengthOf(const std::optional<std::string> &text)
{
    if (!text || text->empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // `from_chars` also succeeds on a numeric prefix, so the end must be checked: "1024" gives
    // 1024, while "1024 KB", "-5" and an overflowing number give no length.
    if (error != std::errc{} || end != text->data() + text->size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<AppcastItem> itemFrom(const xmlNode *item)
{
    AppcastItem result;
    const xmlNode *enclosure = nullptr;
    for (const xmlNode *child = item->children; child != nullptr; child = child->next) {
        // The first enclosure wins, whereas a repeated title or version overwrites the earlier
        // one. Titles must have no namespace, so another vocabulary's title cannot replace the
        // item's own.
        if (hasName(child, "enclosure") && enclosure == nullptr) {
            enclosure = child;
        } else if (hasName(child, "title") && child->ns == nullptr) {
            result.title = contentOf(child);
        } else if (hasName(child, "version") && isSparkle(child)) {
            result.version = contentOf(child);
        } else if (hasName(child, "shortVersionString") && isSparkle(child)) {
            result.displayVersion = contentOf(child);
        }
    }
    if (enclosure == nullptr) {
        return std::nullopt;
    }
    result.enclosureURL = plainAttribute(enclosure, "url").value_or("");
    result.enclosureLength = lengthOf(plainAttribute(enclosure, "length"));
    result.edSignature = sparkleAttribute(enclosure, "edSignature").value_or("");
    // Older feeds carry the versions on the enclosure.
    if (result.version.empty()) {
        result.version = sparkleAttribute(enclosure, "version").value_or("");
    }
    if (result.displayVersion.empty()) {
        result.displayVersion = sparkleAttribute(enclosure, "shortVersionString").value_or("");
    }
    // Tested after the enclosure fallback, so an item is dropped only when neither place names a
    // version. A missing length or signature does not drop it here.
    if (result.version.empty() || result.enclosureURL.empty()) {
        return std::nullopt;
    }
    // With version "210" and no short version, the display version is "210" too.
    if (result.displayVersion.empty()) {
        result.displayVersion = result.version;
    }
    return result;
}

} // namespace

std::vector<AppcastItem> parse(std::string_view xml)
{
    // `xmlReadMemory` takes the size as an int, so a larger one would not survive the cast below.
    if (xml.size() > static_cast<std::size_t>(INT_MAX)) {
        throw UpdateError::invalidFeed("the feed is too large");
    }
    // No XML_PARSE_NOENT and no DTD loading: entities stay unexpanded and nothing is fetched.
    std::unique_ptr<xmlDoc, DocumentDeleter> document(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "appcast.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!document) {
        throw UpdateError::invalidFeed("the feed is not well-formed XML");
    }
    const xmlNode *root = xmlDocGetRootElement(document.get());
    if (root == nullptr || !hasName(root, "rss")) {
        throw UpdateError::invalidFeed("the feed is not an RSS document");
    }
    // Items keep feed order, duplicates included. A valid feed without usable items gives an empty
    // list, not an error.
    std::vector<AppcastItem> items;
    for (const xmlNode *channel = root->children; channel != nullptr; channel = channel->next) {
        if (!hasName(channel, "channel")) {
            continue;
        }
        for (const xmlNode *node = channel->children; node != nullptr; node = node->next) {
            if (hasName(node, "item")) {
                if (auto item = itemFrom(node)) {
                    items.push_back(std::move(*item));
                }
            }
        }
    }
    return items;
}

std::optional<AppcastItem> bestUpdate(const std::vector<AppcastItem> &items,
                                      std::string_view runningVersion)
{
    const AppcastItem *best = nullptr;
    for (const auto &item : items) {
        if (item.edSignature.empty() || !isHttpAddress(item.enclosureURL)) {
            continue;
        }
        // Equal versions are skipped as well, so the running version is never offered again.
        if (compareVersions(item.version, runningVersion) <= 0) {
            continue;
        }
        // The strict comparison keeps the earlier of two equal versions: with 100 running and
        // items 101, 103, 103, the first 103 is returned.
        if (best == nullptr || compareVersions(item.version, best->version) > 0) {
            best = &item;
        }
    }
    return best ? std::optional(*best) : std::nullopt;
}

bool isHttpAddress(std::string_view address)
{
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        // Refuses spaces, control characters and DEL anywhere in the address; bytes above 0x7f
        // pass.
        if (u <= 0x20 || u == 0x7f) {
            return false;
        }
    }
    const auto separator = address.find("://");
    if (separator == std::string_view::npos) {
        return false;
    }
    std::string scheme(address.substr(0, separator));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https") {
        return false;
    }
    const auto rest = address.substr(separator + 3);
    // The authority ends at the first '/', '?' or '#', or runs to the end when there is none.
    const auto authority = rest.substr(0, rest.find_first_of("/?#"));
    const auto host = authority.substr(
        authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
    return !host.empty() && host.front() != ':';
}

} // namespace sayvelo::Appcast
