// Small SVG drawings for symbols the freedesktop theme lacks.
#include "OwnSymbols.hpp"

#include <QHash>
#include <QStringList>

namespace sayvelo {

namespace {

// Maps a symbol name to its SVG source. Each drawing has a 16 by 16 view box and uses black alone,
// as fill or stroke, on a transparent ground; a new one should keep to both so that it matches the
// rest in size and weight. Both functions below read this one table, so an entry added here is at
// once found by name and listed.
const QHash<QString, QByteArray> &drawings()
{
    // The table is built on the first call and only read afterwards. Names must be unique, since a
    // later duplicate would replace the earlier drawing. The sources are raw strings that end at
    // the first closing parenthesis followed by a double quote, so an attribute such as
    // transform="rotate(45)" would cut one short unless the literal gets a delimiter. The filled
    // circles put disc and glyph in one path with the even-odd rule, which turns the glyph into a
    // hole; as separate black shapes the glyph would vanish into the disc.
    static const QHash<QString, QByteArray>
        table{
            {QStringLiteral("waveform"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><g fill="#000"><rect x="1" y="6" width="1.6" height="4" rx="0.8"/><rect x="4" y="3.5" width="1.6" height="9" rx="0.8"/><rect x="7.2" y="1" width="1.6" height="14" rx="0.8"/><rect x="10.4" y="4.5" width="1.6" height="7" rx="0.8"/><rect x="13.4" y="6.5" width="1.6" height="3" rx="0.8"/></g></svg>)"},
            {QStringLiteral("waveform.circle.fill"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><path fill="#000" fill-rule="evenodd" d="M8 0.5a7.5 7.5 0 1 0 0 15a7.5 7.5 0 1 0 0-15zM4.2 6.8h1.2v2.4H4.2zM6.2 5h1.2v6H6.2zM8.2 3.6h1.2v8.8H8.2zM10.2 5.8h1.2v4.4h-1.2z"/></svg>)"},
            {QStringLiteral("waveform.badge.magnifyingglass"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><g fill="#000"><rect x="0.5" y="6" width="1.5" height="4" rx="0.75"/><rect x="3" y="3" width="1.5" height="10" rx="0.75"/><rect x="5.5" y="5" width="1.5" height="6" rx="0.75"/></g><circle cx="11" cy="9" r="3" fill="none" stroke="#000" stroke-width="1.5"/><path d="M13.1 11.1l2.2 2.2" stroke="#000" stroke-width="1.6" stroke-linecap="round"/></svg>)"},
            {QStringLiteral("bubble.left.and.bubble.right"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><g fill="none" stroke="#000" stroke-width="1.3" stroke-linejoin="round"><path d="M2.5 1.5h6a1.8 1.8 0 0 1 1.8 1.8v3.4a1.8 1.8 0 0 1-1.8 1.8H5.2L2.8 10.2V8.5h-0.3A1.8 1.8 0 0 1 0.7 6.7V3.3A1.8 1.8 0 0 1 2.5 1.5z"/><path d="M12.3 5.5h0.9a1.8 1.8 0 0 1 1.8 1.8v3.4a1.8 1.8 0 0 1-1.8 1.8H13v1.7l-2.4-1.7H8a1.8 1.8 0 0 1-1.8-1.8v-0.4"/></g></svg>)"},
            {QStringLiteral("sparkles"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><g fill="#000"><path d="M6 1.5l1.3 3.7L11 6.5L7.3 7.8L6 11.5L4.7 7.8L1 6.5l3.7-1.3z"/><path d="M12 9l0.8 2.2L15 12l-2.2 0.8L12 15l-0.8-2.2L9 12l2.2-0.8z"/></g></svg>)"},
            {QStringLiteral("hourglass"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><g fill="none" stroke="#000" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round"><path d="M3.5 1.5h9M3.5 14.5h9"/><path d="M4.5 1.5c0 3.5 3.5 4.5 3.5 6.5s-3.5 3-3.5 6.5M11.5 1.5c0 3.5-3.5 4.5-3.5 6.5s3.5 3 3.5 6.5"/></g><path fill="#000" d="M5.6 13.8c0.4-1.8 2.4-2.6 2.4-3.6c0 1 2 1.8 2.4 3.6z"/></svg>)"},
            {QStringLiteral("tray"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><path fill="none" stroke="#000" stroke-width="1.3" stroke-linejoin="round" d="M1.5 9l2-6.5h9l2 6.5v4.5h-13zM1.5 9h4l1 1.8h3l1-1.8h4"/></svg>)"},
            {QStringLiteral("tray.full"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><path fill="none" stroke="#000" stroke-width="1.3" stroke-linejoin="round" d="M1.5 9l2-6.5h9l2 6.5v4.5h-13zM1.5 9h4l1 1.8h3l1-1.8h4M5 4.8h6M4.5 7h7"/></svg>)"},
            {QStringLiteral("cpu"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><rect x="3.5" y="3.5" width="9" height="9" rx="1.5" fill="none" stroke="#000" stroke-width="1.3"/><rect x="6" y="6" width="4" height="4" rx="0.5" fill="#000"/><path stroke="#000" stroke-width="1.2" d="M6 1v2.5M10 1v2.5M6 12.5V15M10 12.5V15M1 6h2.5M1 10h2.5M12.5 6H15M12.5 10H15"/></svg>)"},
            {QStringLiteral("brain"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><g fill="none" stroke="#000" stroke-width="1.2" stroke-linecap="round" stroke-linejoin="round"><path d="M8 2.5v11M8 3.2A2.3 2.3 0 0 0 4 3.6a2.2 2.2 0 0 0-2 2.9a2.4 2.4 0 0 0 0.4 4a2.3 2.3 0 0 0 2.5 2.6A2 2 0 0 0 8 13.2"/><path d="M8 3.2a2.3 2.3 0 0 1 4 0.4a2.2 2.2 0 0 1 2 2.9a2.4 2.4 0 0 1-0.4 4a2.3 2.3 0 0 1-2.5 2.6A2 2 0 0 1 8 13.2"/><path d="M4.5 6.5a1.6 1.6 0 0 1 2 0.8M11.5 6.5a1.6 1.6 0 0 0-2 0.8M4.8 10.2h1.6M11.2 10.2H9.6"/></g></svg>)"},
            {QStringLiteral("g.circle"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><circle cx="8" cy="8" r="6.8" fill="none" stroke="#000" stroke-width="1.3"/><path fill="none" stroke="#000" stroke-width="1.5" stroke-linecap="round" d="M10.6 6.1A3.1 3.1 0 1 0 11.1 8.2H8.3"/></svg>)"},
            {QStringLiteral("arrow.left.arrow.right"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><g fill="none" stroke="#000" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round"><path d="M2 5h11M10 2l3 3l-3 3"/><path d="M14 11H3M6 8l-3 3l3 3"/></g></svg>)"},
            {QStringLiteral("xmark.circle.fill"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><path fill="#000" fill-rule="evenodd" d="M8 0.5a7.5 7.5 0 1 0 0 15a7.5 7.5 0 1 0 0-15zM5.2 4.3L8 7.1l2.8-2.8l0.9 0.9L8.9 8l2.8 2.8l-0.9 0.9L8 8.9l-2.8 2.8l-0.9-0.9L7.1 8L4.3 5.2z"/></svg>)"},
            {QStringLiteral("arrow.down.circle.fill"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><path fill="#000" fill-rule="evenodd" d="M8 0.5a7.5 7.5 0 1 0 0 15a7.5 7.5 0 1 0 0-15zM7.3 3.5h1.4v5.8l2.1-2.1l1 1L8 12L4.2 8.2l1-1l2.1 2.1z"/></svg>)"},
            {QStringLiteral("arrow.down.circle"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><circle cx="8" cy="8" r="6.8" fill="none" stroke="#000" stroke-width="1.3"/><path fill="none" stroke="#000" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round" d="M8 4.2v7M5.2 8.4L8 11.2l2.8-2.8"/></svg>)"},
            {QStringLiteral("square.and.arrow.up.circle"),
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><circle cx="8" cy="8" r="6.8" fill="none" stroke="#000" stroke-width="1.2"/><g fill="none" stroke="#000" stroke-width="1.2" stroke-linecap="round" stroke-linejoin="round"><path d="M8 3.8v5.4M6 5.6L8 3.6l2 2"/><path d="M6.2 7.4H5.4v4.4h5.2V7.4h-0.8"/></g></svg>)"},
        };
    // Returning a reference to the static avoids copying the table, and it stays valid for later
    // calls.
    return table;
}

} // namespace

// The name must match a key exactly, including case and dots: "tray" and "tray.full" are separate
// entries, and "Tray" finds nothing.
QByteArray ownSymbolSvg(const QString &symbol)
{
    // An unknown name yields an empty byte array and adds no entry, so a caller can test for
    // isEmpty() to learn that there is no drawing of that name here.
    return drawings().value(symbol);
}

// Lists the names for which ownSymbolSvg() has a drawing, taken from the same table so the two
// can't drift apart. A new list is built on each call.
QStringList ownSymbolNames()
{
    // QHash keeps no insertion order, and its order may differ from one run to the next, so a
    // caller that needs a stable list has to sort it.
    return drawings().keys();
}

} // namespace sayvelo
