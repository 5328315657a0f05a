// The equaliser's six tone levels and the stored volume: read from and
// written to the player's settings as they are, and turned into the
// decoder's 32 bands.
#pragma once

#include "mp3dec.h"
#include "settings/registry.h"

#include <QString>

#include <array>

namespace vimbo {

// In the order of the bands they cover, lowest first.
enum class Tone { Bass, Bass2, Mid, Mid2, Treble, Treble2 };

class ToneLevels
{
public:
    // A tone slider reaches 0..160 with 80 flat; the volume slider 0..100.
    static constexpr qint32 kFlat = 80;
    static constexpr qint32 kMaximum = 160;
    static constexpr qint32 kDefaultVolume = 50;
    static constexpr qint32 kVolumeMaximum = 100;

    explicit ToneLevels(RegistryKey settings);

    // The stored levels; one stored as 0, or never stored, is flat. Throws
    // ERegistryException as the store does, the levels read before it kept.
    void Read();
    // The stored volume, kDefaultVolume when stored as 0 or never.
    qint32 ReadVolume() const;

    qint32 Level(Tone tone) const { return m_levels[std::size_t(tone)]; }
    void Set(Tone tone, qint32 level) { m_levels[std::size_t(tone)] = level; }
    // Sets and stores a level as it comes, beyond its slider's range too: a
    // drag past the end is remembered where it was let go.
    void Store(Tone tone, qint32 level);
    void StoreVolume(qint32 level);

    // Every band of both channels at its tone's level less the flat one; a
    // level beyond the slider's range wraps in the 8-bit band value.
    MP3_EqualizerInfo Equalizer() const;

    // "Bass", "Bass2", ... the tone's setting and the skin element's name.
    static QString Name(Tone tone);

private:
    RegistryKey m_settings;
    std::array<qint32, 6> m_levels{}; // 0 until read
};

} // namespace vimbo
