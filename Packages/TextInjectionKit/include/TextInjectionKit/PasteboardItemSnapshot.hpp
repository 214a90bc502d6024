// The saved content of one pasteboard item.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sayvelo {

/// Every format of one pasteboard item with its bytes, keyed by MIME type ("text/plain",
/// "image/png" ...). A plain value; equal when the maps are equal.
struct PasteboardItemSnapshot {
    std::map<std::string, std::vector<std::uint8_t>> dataByType;

    friend bool operator==(const PasteboardItemSnapshot &,
                           const PasteboardItemSnapshot &) = default;
};

} // namespace sayvelo
