// The tone levels without a window: what is read from the settings, what a
// change stores, and the decoder's bands they make.
#include "platform/errors.h"
#include "playback/tonelevels.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vimbo;

namespace {

// Each test gets a fresh registry database of its own in a temporary folder.
class ToneLevelsTest : public ::testing::Test
{
protected:
    // Each call makes a new key over the one database, so what a ToneLevels stores through its key
    // is seen by a later settings() read.
    RegistryKey settings() { return RegistryKey(m_db, kSettingsKeyPath); }

    QTemporaryDir dir;

private:
    // This is opened as the fixture is built, after dir, which is declared first, so the temporary
    // folder exists by the time its path is taken.
    std::shared_ptr<RegistryDatabase> m_db = RegistryDatabase::open(dir.filePath("registry.db"));
};

TEST_F(ToneLevelsTest, StoredLevelsAreReadAsTheyAreAndZeroIsFlat)
{
    RegistryKey key = settings();
    key.writeInteger("Bass", 170);
    key.writeInteger("Mid", 0);
    key.writeInteger("Treble", -3);
    key.writeInteger("Mid2", 160);
    key.writeInteger("Volume", -1);
    ToneLevels levels(key);
    EXPECT_EQ(levels.Level(Tone::Bass), 0) << "nothing until read";
    levels.Read();
    // Mid stored as 0, and Bass2 and Treble2 never stored, all read as the flat 80; the stored
    // 170, 160 and -3 come back as they are.
    const struct
    {
        Tone tone;
        qint32 level;
    } cases[] = {{Tone::Bass, 170}, {Tone::Bass2, 80},  {Tone::Mid, 80},
                 {Tone::Mid2, 160}, {Tone::Treble, -3}, {Tone::Treble2, 80}};
    for (const auto& c : cases)
        EXPECT_EQ(levels.Level(c.tone), c.level) << ToneLevels::Name(c.tone).toStdString();
    EXPECT_EQ(levels.ReadVolume(), -1) << "a stored -1 stays";
    key.writeInteger("Volume", 0);
    // ReadVolume reads the store again on each call, with no Read between: a stored 0 gives 50,
    // where -1 stayed.
    EXPECT_EQ(levels.ReadVolume(), 50);

    // A value of the wrong type stops the reading there, as the store throws.
    key.writeString("Treble", "loud");
    key.writeInteger("Bass", 90);
    key.writeInteger("Bass2", 10);
    // Read reaches Bass before Treble and Bass2 after it, so the throw leaves Bass at the new 90
    // and Bass2 at the 80 from the first Read.
    EXPECT_THROW(levels.Read(), ERegistryException);
    EXPECT_EQ(levels.Level(Tone::Bass), 90) << "read before it";
    EXPECT_EQ(levels.Level(Tone::Bass2), 80) << "read after it: unchanged";
}

TEST_F(ToneLevelsTest, ChangesAreStoredAsTheyCome)
{
    ToneLevels levels(settings());
    levels.Store(Tone::Treble2, 406);
    levels.StoreVolume(-57);
    EXPECT_EQ(levels.Level(Tone::Treble2), 406);
    EXPECT_EQ(settings().readInteger("Treble2"), 406) << "beyond the slider's range too";
    EXPECT_EQ(settings().readInteger("Volume"), -57);
    levels.Set(Tone::Mid, 3);
    EXPECT_FALSE(settings().valueExists("Mid")) << "Set stores nothing";
}

TEST_F(ToneLevelsTest, EqualiserBandMap)
{
    ToneLevels levels(settings());
    const qint32 set[6] = {90, 100, 0, 160, 81, 300};
    for (int t = 0; t < 6; ++t)
        levels.Set(Tone(t), set[t]);
    const MP3_EqualizerInfo info = levels.Equalizer();
    // Less the flat 80; 300 wraps in the 8-bit band value.
    const qint8 expected[6] = {10, 20, -80, 80, 1, -36};
    // Tone s sets bands firstBand[s] to firstBand[s+1]-1, 32 bands in all: tone 2 covers 4 to 9,
    // tone 5 covers 25 to 31.
    const int firstBand[7] = {0, 2, 4, 10, 17, 25, 32};
    for (int s = 0; s < 6; ++s)
        for (int band = firstBand[s]; band < firstBand[s + 1]; ++band) {
            EXPECT_EQ(info.left[band], expected[s]) << band;
            EXPECT_EQ(info.right[band], expected[s]) << band;
        }
}

} // namespace
