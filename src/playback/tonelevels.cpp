#include "tonelevels.h"

namespace vimbo {

namespace {

constexpr const char* kNames[] = {"Bass", "Bass2", "Mid", "Mid2", "Treble", "Treble2"};
const QString kVolume = QStringLiteral("Volume");

// The first and last band of each tone: 0-1 bass, 2-3 upper bass, 4-9 mid,
// 10-16 upper mid, 17-24 treble, 25-31 upper treble.
constexpr int kBands[6][2] = {{0, 1}, {2, 3}, {4, 9}, {10, 16}, {17, 24}, {25, 31}};

} // namespace

ToneLevels::ToneLevels(RegistryKey settings) : m_settings(std::move(settings)) {}

QString ToneLevels::Name(Tone tone)
{
    return QString::fromLatin1(kNames[std::size_t(tone)]);
}

void ToneLevels::Read()
{
    // The order the settings have always been read in: a value that cannot
    // be read leaves the ones after it unread.
    for (Tone tone :
         {Tone::Bass, Tone::Mid, Tone::Treble, Tone::Bass2, Tone::Mid2, Tone::Treble2}) {
        const qint32 stored = m_settings.readInteger(Name(tone));
        Set(tone, stored == 0 ? kFlat : stored);
    }
}

qint32 ToneLevels::ReadVolume() const
{
    const qint32 stored = m_settings.readInteger(kVolume);
    return stored == 0 ? kDefaultVolume : stored;
}

void ToneLevels::Store(Tone tone, qint32 level)
{
    Set(tone, level);
    m_settings.writeInteger(Name(tone), level);
}

void ToneLevels::StoreVolume(qint32 level)
{
    m_settings.writeInteger(kVolume, level);
}

MP3_EqualizerInfo ToneLevels::Equalizer() const
{
    MP3_EqualizerInfo info{};
    for (std::size_t t = 0; t < m_levels.size(); ++t) {
        const auto band = qint8(quint8(quint32(m_levels[t] - kFlat) & 0xFF));
        for (int i = kBands[t][0]; i <= kBands[t][1]; ++i)
            info.left[i] = info.right[i] = band;
    }
    return info;
}

} // namespace vimbo
