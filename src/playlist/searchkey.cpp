#include "searchkey.h"

namespace vimbo {

namespace {

bool isAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

QString searchKey(QStringView text)
{
    QString out;
    if (isAscii(text)) {
        // Most paths: no decomposition to do, and folding is lowering.
        out.resize(text.size());
        QChar* to = out.data();
        for (const QChar c : text) {
            char16_t u = c.unicode();
            if (u >= 'A' && u <= 'Z')
                u = char16_t(u - 'A' + 'a');
            else if (u == '_')
                u = ' ';
            *to++ = QChar(u);
        }
        return out;
    }
    // Compatibility decomposition splits "é" into "e" and its accent (and
    // "ﬁ" into "fi"); the marks are then dropped.
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        switch (c.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            continue;
        default:
            out += c == u'_' ? QChar(u' ') : c;
        }
    }
    // Simple folding keeps "ß"; its full folding is "ss".
    return out.toCaseFolded().replace(QChar(0xDF), QLatin1String("ss"));
}

} // namespace vimbo
