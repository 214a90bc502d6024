// Secret field clean-up.
#include "DesignSystem/SecureInputSanitizer.hpp"

#include <QRegularExpression>

namespace sayvelo {

QString sanitizeSecureInput(const QString &text)
{
    static const QRegularExpression listMarker(QStringLiteral("(^|.)\\d+\\.\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString cleaned = text;
    // A key pasted with a Windows line ending keeps its "\r" otherwise, and every request
    // made with it fails.
    cleaned.remove(QLatin1Char('\n'));
    cleaned.remove(QLatin1Char('\r'));
    QString previous = cleaned;
    QString result = previous;
    result.replace(listMarker, QStringLiteral("\\1"));
    // Markers that follow each other share a character, so one pass leaves every second one;
    // each productive pass removes at least three characters, which bounds the loop.
    while (result != previous && result.size() < text.size()) {
        previous = result;
        result.replace(listMarker, QStringLiteral("\\1"));
    }
    return result;
}

} // namespace sayvelo
