// The note editor's text as paragraphs of runs, and its conversion to and from attributed text.
#pragma once

#include <PersistenceKit/AttributedText.hpp>

#include <optional>
#include <vector>

namespace sayvelo {

/// One paragraph of the editor: its runs without the line break that ends it, and the heading
/// level the whole paragraph carries (absent for body text). Plain value; any thread.
struct EditorParagraph {
    std::vector<AttributedRun> runs;
    std::optional<int> headerLevel;

    friend bool operator==(const EditorParagraph &, const EditorParagraph &) = default;
};

/// The editor's paragraphs as attributed text for the Markdown writer: paragraphs are joined by
/// "\n", a heading's level is carried by the first run of its paragraph only (so the writer puts
/// one "#" prefix at the start of the line), neighbouring runs with equal intents, link and
/// heading are merged into one, runs without characters are dropped unless they carry a link.
/// A heading paragraph whose plain text starts with a Markdown heading marker ("## ") loses that
/// marker, so the writer's marker replaces it. Pure; any thread.
AttributedText documentText(const std::vector<EditorParagraph> &paragraphs);

/// Attributed text split into the editor's paragraphs at every "\n"; a run that spans a line
/// break continues in the next paragraph with the same attributes, and link runs without
/// characters are kept. The split never yields heading levels: headings are not read from
/// Markdown. Always at least one paragraph. Pure; any thread.
std::vector<EditorParagraph> editorParagraphs(const AttributedText &text);

/// The heading's point size: 24 for level 1, 20 for level 2, 17 for every other level.
int headingPointSize(int level);

} // namespace sayvelo
