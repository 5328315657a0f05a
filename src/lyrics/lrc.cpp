#include "lrc.h"

#include "platform/codepage.h"
#include "platform/filekinds.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>

namespace vimbo {

namespace {

// The times a tag may hold, blanks allowed around each part: "mm:ss", with
// one to three digits of fraction after "." (or after ":", as some editors
// write it), or "hh:mm:ss.f".
const QString kMinutes = QStringLiteral(R"((\d{1,6})\s*:\s*(\d{1,2})(?:\s*[.:]\s*(\d{1,3}))?)");
const QString kHours =
    QStringLiteral(R"((\d{1,3})\s*:\s*(\d{1,2})\s*:\s*(\d{1,2})\s*\.\s*(\d{1,3}))");

qint64 fractionMs(const QString& fraction)
{
    qint64 ms = fraction.toLongLong();
    for (qsizetype digits = fraction.size(); digits < 3; ++digits)
        ms *= 10;
    return ms;
}

// The time of a tag's inside in milliseconds.
std::optional<qint64> parseTime(QStringView tag)
{
    static const QRegularExpression minutes(QStringLiteral(R"(^\s*%1\s*$)").arg(kMinutes));
    static const QRegularExpression hours(QStringLiteral(R"(^\s*%1\s*$)").arg(kHours));
    if (const auto m = minutes.match(tag); m.hasMatch())
        return (m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 1000 +
               fractionMs(m.captured(3));
    if (const auto h = hours.match(tag); h.hasMatch()) {
        const qint64 seconds = (h.captured(1).toLongLong() * 60 + h.captured(2).toLongLong()) * 60 +
                               h.captured(3).toLongLong();
        return seconds * 1000 + fractionMs(h.captured(4));
    }
    return std::nullopt;
}

// The text of a timed line without the word tags of enhanced LRC, which time
// single words and are no part of what is sung.
QString withoutWordTags(QStringView text)
{
    static const QRegularExpression wordTag(
        QStringLiteral(R"(<\s*(?:%1|%2)\s*>|\[\s*(?:%1|%2)\s*\])").arg(kMinutes, kHours));
    QString shown = text.toString();
    shown.replace(wordTag, QStringLiteral(" "));
    return shown.simplified();
}

} // namespace

qint64 lyricKeyMs(const QString& track)
{
    return kindOf(track) == FileKind::CdTrack ? kSecondKeyMs : kTenthKeyMs;
}

QMap<qint32, QString> readLrc(const QByteArray& bytes, qint64 keyMs)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    static const QRegularExpression offsetTag(
        QStringLiteral(R"(^\s*offset\s*:\s*([+-]?\d{1,9})\s*$)"),
        QRegularExpression::CaseInsensitiveOption);

    struct Timed
    {
        qint64 ms;
        QString text;
    };
    QList<Timed> timed;
    qint64 offset = 0;
    const QString text = decodeText(bytes);
    for (const QStringView line : QStringView(text).split(lineBreak)) {
        QStringView rest = line.trimmed();
        QList<qint64> times;
        // The run of tags before the text; blanks between them do not end it.
        while (rest.startsWith('[')) {
            const qsizetype close = rest.indexOf(']');
            if (close < 0)
                break;
            const QStringView tag = rest.sliced(1, close - 1);
            if (const auto ms = parseTime(tag)) {
                times << *ms;
            } else if (const auto m = offsetTag.match(tag); m.hasMatch()) {
                offset = m.capturedView(1).toLongLong();
            } else {
                break; // a header tag ([ar:...], [ti:...]) or text that starts with a bracket
            }
            rest = rest.sliced(close + 1).trimmed();
        }
        if (times.isEmpty())
            continue;
        const QString shown = withoutWordTags(rest);
        if (shown.isEmpty())
            continue; // an empty line would never be shown
        for (const qint64 ms : times)
            timed.push_back({ms, shown});
    }

    QMap<qint32, QString> lines;
    for (const Timed& t : timed) {
        // A line moved before the start shows at the start.
        const qint64 key =
            std::clamp<qint64>((t.ms - offset) / keyMs, 0, std::numeric_limits<qint32>::max());
        QString& at = lines[qint32(key)];
        at = at.isEmpty() ? t.text : at + QStringLiteral(" / ") + t.text;
    }
    return lines;
}

QByteArray writeLrc(const QList<std::pair<qint32, QString>>& lines, qint64 keyMs)
{
    QByteArray out;
    for (const auto& [key, text] : lines) {
        const qint64 centis = qint64(qMax(key, 0)) * keyMs / 10;
        const QString tag = QString::asprintf("[%02lld:%02lld.%02lld]", centis / 6000,
                                              centis / 100 % 60, centis % 100);
        out += (tag + text).toUtf8() + "\r\n";
    }
    return out;
}

} // namespace vimbo
