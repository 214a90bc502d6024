// Cleans a secret pasted into a masked field.
#pragma once

#include <QString>

namespace sayvelo {

/// The text of a masked field with line breaks (line feeds and carriage returns) removed and
/// list markers peeled off: every run of digits followed by a full stop and whitespace goes,
/// keeping the character before it ("1. 2. key" becomes "key", "abc 1. def" becomes
/// "abc def"). A full stop with no whitespace after it ("v1.2") stays. Returns `text` itself
/// when nothing changes. Any thread.
QString sanitizeSecureInput(const QString &text);

} // namespace sayvelo
