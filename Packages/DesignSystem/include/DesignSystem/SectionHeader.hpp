// A serif heading with an optional caption.
#pragma once

#include <QWidget>

#include <optional>

namespace sayvelo {

/// The title ("sectionTitle", 18 px semibold serif in ink) and, when given, a caption
/// ("sectionCaption", 11 px in muted) 4 pixels below it; both shown verbatim.
/// Main thread only; owned by its Qt parent.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit SectionHeader(const QString &title, std::optional<QString> caption = std::nullopt,
                           QWidget *parent = nullptr);
};

} // namespace sayvelo
