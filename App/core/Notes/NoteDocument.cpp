// Paragraphs of runs to attributed text and back.
#include "Notes/NoteDocument.hpp"

#include <utility>

namespace sayvelo {
namespace {

bool sameAttributes(const AttributedRun &a, const AttributedRun &b)
{
    return a.inlineIntent == b.inlineIntent && a.link == b.link &&
           a.presentationIntent == b.presentationIntent;
}

void appendRun(std::vector<AttributedRun> &runs, AttributedRun run)
{
    if (run.text.empty() && !run.link) {
        return;
    }
    // An empty link run stands alone: merged into a neighbour it would vanish, and a run of
    // its own is the only way the writer keeps a link that has no text.
    if (!runs.empty() && !run.text.empty() && !runs.back().text.empty() &&
        sameAttributes(runs.back(), run)) {
        runs.back().text += run.text;
        return;
    }
    runs.push_back(std::move(run));
}

// The length of a Markdown heading marker ("#" to "######" and one space) that `text` starts
// with, else 0.
std::size_t headingMarkerLength(const std::string &text)
{
    const std::size_t hashes = text.find_first_not_of('#');
    if (hashes == 0 || hashes == std::string::npos || hashes > 6 || text[hashes] != ' ') {
        return 0;
    }
    return hashes + 1;
}

} // namespace

AttributedText documentText(const std::vector<EditorParagraph> &paragraphs)
{
    AttributedText text;
    for (std::size_t index = 0; index < paragraphs.size(); ++index) {
        const EditorParagraph &paragraph = paragraphs[index];
        const bool last = index + 1 == paragraphs.size();
        bool headingPlaced = false;
        // A heading line reopened from Markdown shows its marker as text; made a heading again,
        // the writer's own marker takes the place of the old one instead of doubling it.
        bool markerChecked = !paragraph.headerLevel;
        std::vector<AttributedRun> runs;
        for (AttributedRun run : paragraph.runs) {
            run.presentationIntent.reset();
            if (!markerChecked && !run.text.empty()) {
                markerChecked = true;
                if (run.inlineIntent == InlinePresentationIntent::None && !run.link) {
                    run.text.erase(0, headingMarkerLength(run.text));
                }
            }
            if (paragraph.headerLevel && !headingPlaced && (!run.text.empty() || run.link)) {
                run.presentationIntent = PresentationIntent{paragraph.headerLevel};
                headingPlaced = true;
            }
            runs.push_back(std::move(run));
        }
        if (!last) {
            // The line break joins the paragraph's last run only when that run is plain text (a
            // heading's run then covers its whole line); inside emphasis or a link text it
            // would change what the marks enclose.
            if (!runs.empty() && !runs.back().text.empty() && !runs.back().link &&
                runs.back().inlineIntent == InlinePresentationIntent::None) {
                runs.back().text += '\n';
            } else {
                runs.push_back(AttributedRun{"\n", InlinePresentationIntent::None, std::nullopt,
                                             std::nullopt});
            }
        }
        if (paragraph.headerLevel && !headingPlaced && !runs.empty()) {
            runs.front().presentationIntent = PresentationIntent{paragraph.headerLevel};
        }
        for (auto &run : runs) {
            appendRun(text.runs, std::move(run));
        }
    }
    return text;
}

std::vector<EditorParagraph> editorParagraphs(const AttributedText &text)
{
    std::vector<EditorParagraph> paragraphs(1);
    for (const AttributedRun &run : text.runs) {
        if (run.text.empty()) {
            if (run.link) {
                paragraphs.back().runs.push_back(run);
            }
            continue;
        }
        std::size_t start = 0;
        for (;;) {
            const std::size_t lineBreak = run.text.find('\n', start);
            AttributedRun piece = run;
            piece.presentationIntent.reset();
            piece.text = run.text.substr(start, lineBreak == std::string::npos
                                                    ? std::string::npos
                                                    : lineBreak - start);
            if (!piece.text.empty()) {
                paragraphs.back().runs.push_back(std::move(piece));
            }
            if (lineBreak == std::string::npos) {
                break;
            }
            paragraphs.emplace_back();
            start = lineBreak + 1;
        }
    }
    return paragraphs;
}

int headingPointSize(int level)
{
    switch (level) {
    case 1:
        return 24;
    case 2:
        return 20;
    default:
        return 17;
    }
}

} // namespace sayvelo
