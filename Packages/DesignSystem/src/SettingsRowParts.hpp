// Pieces every settings row shares: its stack, title and caption.
#pragma once

#include <QString>

#include <optional>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace sayvelo {

/// The row's vertical stack, without margins, items `spacing` apart.
QVBoxLayout *rowStack(QWidget *row, int spacing);
/// The title ("rowTitle"): body text in ink, shown verbatim.
QLabel *rowTitle(const QString &title, QWidget *row);
/// Adds the caption ("rowCaption") when there is one: small muted text that wraps.
void addRowCaption(QVBoxLayout *stack, const std::optional<QString> &caption, QWidget *row);

} // namespace sayvelo
