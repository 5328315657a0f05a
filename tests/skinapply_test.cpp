// Applying skins to the main window: the shipped skins, the built-in one,
// the Skins menu, missing and damaged files, and what a skin leaves alone.
#include "app/vimboform.h"
#include "app/vimboformprobe.h"
#include "platform/errors.h"
#include "skins/mask.h"
#include "skins/skinbitmap.h"
#include "skins/skinformat.h"
#include "support/formparts.h"
#include "support/playerfixture.h"
#include "support/qtprint.h"
#include "support/testfiles.h"
#include "ui/coolform.h"
#include "ui/skincontrols.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QTreeView>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vimbo;

namespace {

// The message shown when a skin's files cannot be found. %1 receives the name as it is looked for,
// which is the caption without "&": for example, "Rock&Roll" becomes "RockRoll".
const QString kMissing =
    QStringLiteral("A needed file from skin \"%1\" is missing!\nIf you have downloaded this file, "
                   "please download it again...");

class SkinApplyTest : public ReadyPlayerFixture
{
protected:
    SkinApplyTest()
    {
        // Queued No answers for questions the dialog pilot is asked during a test.
        pilot.answers = {QMessageBox::No, QMessageBox::No, QMessageBox::No};
        form->show(); // the first show puts on the built-in skin
    }

    // The program folder's Skins subfolder, ending in a slash so file names can be appended
    // directly.
    QString skinsFolder() const { return options.folders.program + "Skins/"; }

    // A skin of our own making: its settings text and a picture (or none).
    void writeSkin(const QString& name, const QByteArray& settings,
                   const std::optional<QImage>& picture)
    {
        // Writes name.ssk and, when a picture is given, name.bmp encoded by encodeBmp. Passing
        // std::nullopt leaves the picture out, for the missing-file cases.
        makeFile(dir, "program/Skins/" + name + ".ssk", settings);
        if (picture)
            makeFile(dir, "program/Skins/" + name + ".bmp", encodeBmp(*picture));
    }

    // Chooses `caption` from the Skins menu as the user does.
    void choose(const QString& caption)
    {
        // The main menu is opened and closed first so the Skins menu lists the files present now.
        // The caption must match exactly, "&" included. A missing entry is recorded as a failure
        // without stopping the test.
        openAndCloseMainMenu(*form);
        for (QAction* a : part<QMenu>(*form, "SkinsMenu")->actions()) {
            if (a->text() == caption) {
                a->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no menu entry " << caption.toStdString();
    }

    QStringList skinEntries()
    {
        // Same refresh as in choose, with separators returned as "-" so the fixed head of the menu
        // can be compared.
        openAndCloseMainMenu(*form);
        QStringList out;
        for (const QAction* a : part<QMenu>(*form, "SkinsMenu")->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }

    SkinColors colors() const { return form->currentSkinColors(); }

    // Dereferences whatever FindComponentByTag returns, so it may be used only with tags that some
    // control carries.
    QRect boxOf(int tag) { return form->FindComponentByTag(tag)->geometry(); }
};

TEST_F(SkinApplyTest, ShippedSkinsApplyWholly)
{
    const QDir shipped(QStringLiteral(VIMBO_ASSETS "/skins"));
    const QStringList skins = shipped.entryList({"*.ssk"}, QDir::Files, QDir::Name);
    ASSERT_GE(skins.size(), 2);
    // Every shipped file is copied, not only the .ssk files, so each skin's picture and mask come
    // with it.
    for (const QString& file : shipped.entryList(QDir::Files))
        QFile::copy(shipped.filePath(file), skinsFolder() + file);
    bool sawOwnMask = false;

    for (const QString& file : skins) {
        SCOPED_TRACE(file.toStdString());
        // chopped(4) removes ".ssk", leaving the name the Skins menu shows.
        const QString name = file.chopped(4);
        const ProfileFile ssk(skinsFolder() + file);
        const SkinColorSection section = readSkinColors(ssk, {});
        QFile shippedMask(shipped.filePath(name + ".msk"));
        ASSERT_TRUE(shippedMask.open(QIODevice::ReadOnly));
        // The shipped mask bytes are read before the skin is applied, so a later comparison can
        // tell whether applying it rewrote the copied mask.
        const QByteArray maskBefore = shippedMask.readAll();

        choose(name);
        EXPECT_EQ(settings().readString("Skin"), name);
        EXPECT_TRUE(pilot.seen.empty()) << pilot.texts().join("|").toStdString();
        const QImage picture(skinsFolder() + name + ".bmp");
        EXPECT_EQ(part<TCoolForm>(*form, "MaskedForm")->Picture().size(), picture.size());
        EXPECT_EQ(form->size(), picture.size());
        EXPECT_EQ(colors(), section.colors);

        // The outline is the skin's mask: generated from its colour, or its own file.
        QFile mask(skinsFolder() + name + ".msk");
        ASSERT_TRUE(mask.open(QIODevice::ReadOnly));
        const auto rects = decodeMask(mask.readAll());
        ASSERT_TRUE(rects && !rects->isEmpty());
        // The window's outline must equal the region built from the mask file's rectangles,
        // whether that file was generated or came with the skin.
        EXPECT_EQ(form->mask(), regionOf(*rects));
        // Only a skin without a transparent colour must keep its mask file byte for byte. With a
        // transparent colour, the file may be regenerated from the picture.
        if (!section.transparent) {
            sawOwnMask = true;
            mask.seek(0);
            EXPECT_EQ(mask.readAll(), maskBefore)
                << "a skin without a transparent colour keeps its own mask";
        }

        // For every skin element, the control must sit at the box written in the file, and that
        // box must lie on the picture. Labels must also take the file's font family and the skin's
        // text colour.
        for (const SkinElementInfo& e : skinElements()) {
            const SkinElementSettings s = readSkinElement(ssk, e);
            QWidget* control = form->FindComponentByTag(e.tag);
            EXPECT_EQ(control->geometry(), s.box) << e.control;
            EXPECT_TRUE(QRect(QPoint(), picture.size()).contains(s.box))
                << e.control << " lies on the picture";
            if (e.kind == SkinElementKind::Label) {
                EXPECT_EQ(control->font().family(), s.fontName) << e.control;
                EXPECT_EQ(control->palette().color(QPalette::WindowText),
                          toQColor(section.colors.Text));
            }
        }
        EXPECT_EQ(part<QTreeView>(*form, "Playlist")->palette().color(QPalette::Base),
                  toQColor(section.colors.Background));
        EXPECT_TRUE(part<QLabel>(*form, "TimeLabel")->font().bold())
            << "the time label keeps its style";
    }
    EXPECT_TRUE(sawOwnMask) << "one shipped skin brings its own outline";
}

TEST_F(SkinApplyTest, MissingFilesShowTheBuiltInSkinAndKeepTheChoice)
{
    // NoPicture has settings but no picture, NoSettings has only a picture, and Rock&Roll has
    // both, with an "&" in its name.
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    writeSkin("NoPicture", "[Colors]\nBackground=255\n", std::nullopt);
    makeFile(dir, "program/Skins/NoSettings.bmp", encodeBmp(picture));
    writeSkin("Rock&Roll", "[Colors]\n", picture);

    // A settings file makes a skin, picture or not; "&" shows as it is named.
    const QStringList entries = skinEntries();
    // The first two entries are fixed. The rest are compared as a set because their order is not
    // checked. NoSettings is absent because only a settings file makes an entry.
    EXPECT_EQ(entries.mid(0, 2), (QStringList{"&Default", "-"}));
    EXPECT_EQ(QSet<QString>(entries.begin() + 2, entries.end()),
              (QSet<QString>{"NoPicture", "Rock&Roll"}));

    struct Case
    {
        QString caption, looksFor;
    };
    // Each case must show exactly one missing-file message, fall back to the built-in picture and
    // built-in background colour 5590854, and still store the name as looked for, so the next
    // start tries it again.
    for (const Case& c : {Case{"NoPicture", "NoPicture"}, Case{"Rock&Roll", "RockRoll"}}) {
        SCOPED_TRACE(c.caption.toStdString());
        pilot.seen.clear();
        choose(c.caption);
        EXPECT_EQ(pilot.texts(), QStringList{kMissing.arg(c.looksFor)});
        EXPECT_EQ(part<TCoolForm>(*form, "MaskedForm")->Picture(),
                  TVimboFormProbe::DefaultSkin(*form));
        EXPECT_EQ(colors().Background, 5590854u) << "the built-in colours";
        EXPECT_EQ(settings().readString("Skin"), c.looksFor) << "kept for the next start";
    }

    // The next start says it again and wears the built-in skin.
    form.reset();
    pilot.seen.clear();
    settings().writeString("Skin", "NoSettings");
    form = create();
    form->show();
    runEventsFor(50);
    EXPECT_EQ(pilot.texts(), QStringList{kMissing.arg("NoSettings")});
    EXPECT_EQ(form->size(), QSize(449, 292));
}

TEST_F(SkinApplyTest, WhatASkinLeavesAloneAndWhatItAlwaysDoes)
{
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    // Hides the bit rate and the playlist; no section for the duration label;
    // words in the wrong case; sections that name no element.
    writeSkin("First",
              "[Colors]\nTransparent=None\nText=$0000FF\nBorder=junk\n"
              "[5]\nVisible=0\nX=1\nY=2\nW=3\nH=4\n"
              "[4]\nVisible=0\nX=10\nY=10\nW=100\nH=100\n"
              "[1]\nX=5\nY=5\nW=80\nH=20\nHAlign=Right\nVAlign=Bottom\nFontSize=14\nFontName="
              "Seraphic Organism\n"
              "[2]\nX=5\nY=30\nW=80\nH=12\nHAlign=right\nVAlign=Under\n"
              "[7]\nX=1\n[99]\nX=1\n[abc]\nX=1\n",
              picture);
    // Mentions no Visible key; boxes that are no boxes.
    writeSkin("Second",
              "[Colors]\nTransparent=None\n"
              "[5]\nX=7\nY=7\nW=7\nH=7\n"
              "[28]\nX=-50\nY=0x10\nW=-5\nH=0\n"
              "[1]\nX=99999999\nY=abc\nW=2147483647\nH=12\nFontSize=-20\n",
              picture);

    // FileLabel's alignment is recorded first, so the check below can show that only its vertical
    // part changed.
    const Qt::Alignment fileAlignBefore = part<QLabel>(*form, "FileLabel")->alignment();
    const QRegion outlineBefore = form->mask();
    ASSERT_FALSE(outlineBefore.isEmpty());
    choose("First");
    // [5] with Visible=0 hides the bit rate, but [4] with Visible=0 must not hide the playlist.
    EXPECT_FALSE(part<QLabel>(*form, "BitrateLabel")->isVisibleTo(form.get()));
    EXPECT_TRUE(part<QTreeView>(*form, "Playlist")->isVisibleTo(form.get()))
        << "the playlist always comes back";
    // Tag 6 has no section in First, so its control gets an empty QRect. The sections [7], [99]
    // and [abc] match no control and are ignored.
    EXPECT_EQ(boxOf(6), QRect()) << "no section: an empty box at the corner";
    EXPECT_EQ(part<QLabel>(*form, "TimeLabel")->alignment(), Qt::AlignRight | Qt::AlignBottom);
    EXPECT_EQ(part<QLabel>(*form, "TimeLabel")->font().pointSize(), 14);
    EXPECT_TRUE(part<QLabel>(*form, "TimeLabel")->font().bold());
    // HAlign=right is not accepted in that case, so the horizontal part stays as it was.
    // VAlign=Under sets the bottom.
    EXPECT_EQ(part<QLabel>(*form, "FileLabel")->alignment(),
              (fileAlignBefore & ~Qt::AlignVertical_Mask) | Qt::AlignBottom)
        << "\"right\" is no word of the format; \"Under\" is the generator's word for the bottom";
    EXPECT_EQ(colors().Text, 0x0000FFu);
    // Border=junk is no number, so the border keeps the colour already in effect, 3551532.
    EXPECT_EQ(colors().Border, 3551532u) << "no number: the colour in effect stays";
    EXPECT_EQ(form->mask(), outlineBefore)
        << "no transparent colour and no mask file: the outline stays";
    EXPECT_EQ(form->size(), QSize(300, 200));

    // Second has no Visible key at all, so the bit rate label stays hidden from First.
    choose("Second");
    EXPECT_FALSE(part<QLabel>(*form, "BitrateLabel")->isVisibleTo(form.get()))
        << "hidden until the program ends";
    EXPECT_EQ(boxOf(5), QRect(7, 7, 7, 7));
    // X=-50 is kept as it is, Y=0x10 is read as 16, a negative width W=-5 becomes 0, and H=0 stays
    // 0.
    EXPECT_EQ(boxOf(28), QRect(-50, 16, 0, 0));
    // X=99999999 is limited to 32767, and the unreadable Y=abc becomes 0.
    EXPECT_EQ(boxOf(1).topLeft(), QPoint(32767, 0)) << "kept to the window system's coordinates";
    EXPECT_EQ(part<QLabel>(*form, "TimeLabel")->font().pixelSize(), 20)
        << "a negative size counts pixels";
    EXPECT_EQ(part<QLabel>(*form, "TimeLabel")->alignment(), Qt::AlignRight | Qt::AlignBottom)
        << "no words: as it was";

    // Back to the built-in skin: picture, outline and colours, not the places.
    choose("&Default");
    EXPECT_EQ(settings().readString("Skin"), "Default");
    EXPECT_EQ(form->size(), QSize(449, 292));
    EXPECT_EQ(colors().Text, 2233611u);
    EXPECT_EQ(boxOf(5), QRect(7, 7, 7, 7));
    EXPECT_TRUE(pilot.seen.empty()) << pilot.texts().join("|").toStdString();
}

TEST_F(SkinApplyTest, DamagedPicturesAreReportedAndChangeNothing)
{
    QImage good(120, 80, QImage::Format_RGB32);
    good.fill(qRgb(200, 10, 10));
    const QByteArray valid = encodeBmp(good);
    QByteArray huge = valid;
    // Offsets 18 and 22 of a BMP file hold the width and height in its info header. Setting both
    // to 200000 makes an image far larger than a skin may be. The zero copy sets only the width to
    // 0.
    qToLittleEndian<qint32>(200000, huge.data() + 18);
    qToLittleEndian<qint32>(200000, huge.data() + 22);
    QByteArray zero = valid;
    qToLittleEndian<qint32>(0, zero.data() + 18);
    // A checkerboard whose white squares (black is transparent) are one
    // rectangle each: a row more than a window shape may have.
    const int rowsAllowed = int(kMostRegionRects / 1024);
    QImage checkerboard(2048, rowsAllowed + 1, QImage::Format_RGB32);
    for (int y = 0; y < checkerboard.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(checkerboard.scanLine(y));
        for (int x = 0; x < checkerboard.width(); ++x)
            row[x] = (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"Huge", huge, "more than a skin may have"},
        {"Truncated", valid.left(valid.size() / 2), "cut short"},
        {"HeaderOnly", valid.left(20), "not a Windows bitmap"},
        {"Text", "this is no picture", "not a Windows bitmap"},
        {"Empty", {}, "not a Windows bitmap"},
        {"NoPixels", zero, "no pixels"},
        {"Checkerboard", encodeBmp(checkerboard), "more than a window shape may have"},
    };
    // Picture and outline are recorded first, and Skin is set to "Default" to check that a damaged
    // choice is not stored. One No answer is queued per case.
    const QImage before = part<TCoolForm>(*form, "MaskedForm")->Picture();
    const QRegion outlineBefore = form->mask();
    settings().writeString("Skin", "Default");
    pilot.answers.assign(std::size(cases), QMessageBox::No); // no error report mails
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Transparent=0 makes black transparent, as the checkerboard needs. Text=255 and X=1 would
        // show if a damaged skin changed the colours or moved the time label.
        makeFile(dir, QString("program/Skins/%1.ssk").arg(c.name),
                 "[Colors]\nTransparent=0\nText=255\n[1]\nX=1\n");
        makeFile(dir, QString("program/Skins/%1.bmp").arg(c.name), c.bytes);
        pilot.seen.clear();
        choose(c.name);
        // Exactly one message must name both the cause and the picture file. Picture, outline,
        // text colour and the time label's box (34,73,78,20) must all stay as they were.
        ASSERT_EQ(pilot.seen.size(), 1u);
        EXPECT_TRUE(pilot.seen[0].text.contains(c.says)) << pilot.seen[0].text.toStdString();
        EXPECT_TRUE(pilot.seen[0].text.contains(QString("%1.bmp").arg(c.name)));
        EXPECT_EQ(part<TCoolForm>(*form, "MaskedForm")->Picture(), before);
        EXPECT_EQ(form->mask(), outlineBefore);
        EXPECT_EQ(colors().Text, 2233611u);
        EXPECT_EQ(boxOf(1), QRect(34, 73, 78, 20));
        EXPECT_EQ(settings().readString("Skin"), "Default")
            << "not remembered, so the next start is not spoilt";
    }
}

TEST_F(SkinApplyTest, FilesAreFoundWhateverTheCaseOfTheirNames)
{
    QImage picture(80, 50, QImage::Format_RGB32);
    picture.fill(qRgb(200, 0, 0));
    // The white left column is the only part a white transparent colour removes, which separates
    // the two outlines below.
    for (int y = 0; y < 50; ++y)
        picture.setPixel(0, y, qRgb(255, 255, 255));
    const QByteArray ownMask = encodeMask({QRect(10, 0, 40, 50)});
    const struct
    {
        const char* name;
        const char* settingsFile;
        const char* pictureFile;
        const char* maskFile;
        const char* transparent;
        QRegion outline;
    } cases[] = {
        {"Caps", "Caps.SSK", "Caps.BMP", "Caps.MSK", "None", QRegion(10, 0, 40, 50)},
        // The generated mask replaces the file there instead of adding a second one.
        {"Mixed", "Mixed.ssk", "Mixed.Bmp", "MIXED.msk", "16777215", QRegion(1, 0, 79, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeFile(dir, QString("program/Skins/") + c.settingsFile,
                 QByteArray("[Colors]\nText=255\nTransparent=") + c.transparent +
                     "\n[1]\nX=3\nY=4\nW=50\nH=10\n");
        makeFile(dir, QString("program/Skins/") + c.pictureFile, encodeBmp(picture));
        makeFile(dir, QString("program/Skins/") + c.maskFile, ownMask);
        choose(c.name);
        EXPECT_TRUE(pilot.seen.empty()) << pilot.texts().join("|").toStdString();
        EXPECT_EQ(form->size(), QSize(80, 50));
        EXPECT_EQ(colors().Text, 255u);
        EXPECT_EQ(boxOf(1), QRect(3, 4, 50, 10));
        EXPECT_EQ(form->mask(), c.outline);
        EXPECT_EQ(settings().readString("Skin"), c.name);
        // QDir name filters ignore case unless asked otherwise, so a count of 1 means no second
        // mask file of any case was added beside MIXED.msk.
        EXPECT_EQ(QDir(skinsFolder()).entryList({QString(c.name) + ".msk"}, QDir::Files).size(), 1);
    }
}

TEST_F(SkinApplyTest, ASkinChosenWhileAMaskIsMadeWinsWhole)
{
    // Two skins unlike each other in every part a skin gives.
    QImage wide(300, 120, QImage::Format_RGB32);
    wide.fill(qRgb(0, 0, 200));
    for (int x = 0; x < 300; ++x)
        wide.setPixel(x, 0, qRgb(255, 255, 255));
    // Wide's white top row is transparent. Narrow's black right column is transparent, because
    // Transparent=0 selects black.
    writeSkin("Wide",
              "[Colors]\nTransparent=16777215\nText=1\nBackground=11\n[1]\nX=1\nY=1\nW=10\nH=10\n",
              wide);
    QImage narrow(90, 200, QImage::Format_RGB32);
    narrow.fill(qRgb(0, 200, 0));
    for (int y = 0; y < 200; ++y)
        narrow.setPixel(89, y, 0);
    writeSkin("Narrow",
              "[Colors]\nTransparent=0\nText=2\nBackground=22\n[1]\nX=2\nY=2\nW=20\nH=20\n",
              narrow);

    struct Look
    {
        QImage picture;
        QSize size;
        QRegion outline;
        SkinColors colors;
        QRect timeBox;
        QString remembered;
    };
    const auto look = [&] {
        return Look{part<TCoolForm>(*form, "MaskedForm")->Picture(),
                    form->size(),
                    form->mask(),
                    colors(),
                    boxOf(1),
                    settings().readString("Skin")};
    };
    const struct
    {
        const char* first;
        const char* second;
    } cases[] = {{"Wide", "Narrow"}, {"&Default", "Narrow"}, {"Narrow", "&Default"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        // Each run starts from Wide. It records the first skin's picture, then the look the second
        // skin gives when chosen alone, and returns to Wide.
        choose("Wide"); // where each run starts
        choose(c.first);
        const QImage firstPicture = part<TCoolForm>(*form, "MaskedForm")->Picture();
        choose("Wide");
        choose(c.second);
        const Look second = look();
        choose("Wide");

        // The second choice comes through the event loop, which runs while
        // the first skin's mask is being made.
        bool duringMask = false;
        // The zero-delay timer fires from the event loop that runs while choose(c.first) makes the
        // mask. It records that the first skin's picture is already in place with no mask region
        // yet, then chooses the second skin. The end result must match the second skin chosen
        // alone.
        QTimer::singleShot(0, form.get(), [&] {
            duringMask = part<TCoolForm>(*form, "MaskedForm")->Picture() == firstPicture &&
                         !part<TCoolForm>(*form, "MaskedForm")->Mask().Region();
            choose(c.second);
        });
        choose(c.first);
        EXPECT_TRUE(duringMask) << "the second choice came while the first skin's mask was made";
        const Look now = look();
        EXPECT_EQ(now.picture, second.picture);
        EXPECT_EQ(now.size, second.size);
        EXPECT_EQ(now.outline, second.outline);
        EXPECT_EQ(now.colors, second.colors);
        // The time box is not compared when the second choice is the built-in skin, because
        // choosing it does not move the controls.
        if (QString(c.second) != "&Default") {
            EXPECT_EQ(now.timeBox, second.timeBox);
        }
        EXPECT_EQ(now.remembered, second.remembered);
        EXPECT_TRUE(pilot.seen.empty()) << pilot.texts().join("|").toStdString();
    }
}

TEST_F(SkinApplyTest, AMaskFileThatCannotBeWrittenStillGivesTheOutline)
{
    // Mask files that cannot be written (a folder stands where each belongs).
    QImage picture(100, 60, QImage::Format_RGB32);
    picture.fill(qRgb(0, 100, 0));
    for (int x = 0; x < 100; ++x)
        picture.setPixel(x, 59, qRgb(255, 255, 255));
    writeSkin("Locked", "[Colors]\nTransparent=16777215\nText=77\n", picture);
    // Default.msk must exist to be removed. A folder is then made in its place, and another where
    // Locked.msk belongs, so neither file can be written.
    ASSERT_TRUE(QFile::remove(skinsFolder() + "Default.msk"));
    ASSERT_TRUE(QDir().mkpath(skinsFolder() + "Default.msk"));
    ASSERT_TRUE(QDir().mkpath(skinsFolder() + "Locked.msk"));
    // Two songs are added and the playlist is cleared before each choice. Afterwards the playlist
    // must hold one row, showing that applying the skin filled it again.
    for (const char* song : {"b.mp3", "a.mp3"})
        form->PlaylistView.AddPlaylistEntry(makeFile(dir, QString("Music/") + song));

    const struct
    {
        const char* caption;
        QImage picture;
        SkinRgb text;
    } cases[] = {{"Locked", picture, 77},
                 {"&Default", TVimboFormProbe::DefaultSkin(*form), 2233611}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        form->PlaylistView.Model()->Clear();
        choose(c.caption);
        // Even without a mask file, the outline must equal the one generated from the picture with
        // white as the transparent colour.
        EXPECT_EQ(form->mask(), regionOf(*generateMaskRects(c.picture, 0xFFFFFF)));
        EXPECT_EQ(form->size(), c.picture.size());
        EXPECT_EQ(colors().Text, c.text);
        EXPECT_EQ(part<QTreeView>(*form, "Playlist")->model()->rowCount(), 1)
            << "the playlist is filled (one folder)";
        // The stored name is the caption without its "&", so "&Default" is stored as "Default".
        EXPECT_EQ(settings().readString("Skin"), QString(c.caption).remove('&'));
        EXPECT_TRUE(pilot.seen.empty()) << pilot.texts().join("|").toStdString();
    }
}

TEST_F(SkinApplyTest, OpenedSkinFileIsCopiedInAndShown)
{
    QImage picture(100, 60, QImage::Format_RGB32);
    picture.fill(qRgb(0, 128, 0));
    makeFile(dir, "program/Skins/Leaf.bmp", encodeBmp(picture));
    const QString outside =
        makeFile(dir, "downloads/Leaf.ssk", "[Colors]\nTransparent=0\nText=65280\n");
    const QString kept = makeFile(dir, "program/Skins/Stone.ssk", "[Colors]\nText=1\n");
    makeFile(dir, "program/Skins/Stone.bmp", encodeBmp(picture));
    const QString otherStone = makeFile(dir, "downloads/Stone.ssk", "[Colors]\nText=2\n");

    settings().writeString("Skin", "Default");
    // Leaf.ssk opened from outside is copied into Skins next to the existing Leaf.bmp and shown
    // (size 100x60, text 65280). The stored Skin stays "Default".
    form->OpenFileMessage(outside);
    EXPECT_TRUE(QFileInfo::exists(skinsFolder() + "Leaf.ssk"));
    EXPECT_EQ(form->size(), QSize(100, 60));
    EXPECT_EQ(colors().Text, 65280u);
    EXPECT_EQ(settings().readString("Skin"), "Default") << "opening a skin does not choose it";

    // The installed Stone.ssk is neither replaced nor changed, and its text colour 1 is shown
    // instead of the opened file's 2.
    form->OpenFileMessage(otherStone);
    EXPECT_EQ(colors().Text, 1u) << "the installed file of that name wins";
    QFile stone(kept);
    ASSERT_TRUE(stone.open(QIODevice::ReadOnly));
    EXPECT_EQ(stone.readAll(), "[Colors]\nText=1\n");
}

TEST_F(SkinApplyTest, PipesNamedLikeSkinOrLyricFilesAreNeitherListedNorTakenIn)
{
    QImage picture(100, 60, QImage::Format_RGB32);
    picture.fill(qRgb(0, 128, 0));
    // Makes a FIFO with mode 0600 at the path inside dir, creating its folders first, and returns
    // the full path.
    const auto pipe = [&](const QString& name) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << name.toStdString();
        return path;
    };
    pipe("program/Skins/Piped.ssk");
    makeFile(dir, "program/Skins/Piped.bmp", encodeBmp(picture));
    makeFile(dir, "program/Skins/PipedPicture.ssk", "[Colors]\nText=255\n");
    pipe("program/Skins/PipedPicture.bmp");
    // Odd has a regular Odd.SSK and a pipe Odd.ssk, so the lookup must skip the pipe and find the
    // regular file by case.
    makeFile(dir, "program/Skins/Odd.SSK", "[Colors]\nText=255\n"); // found by case, past the pipe
    pipe("program/Skins/Odd.ssk");
    makeFile(dir, "program/Skins/Odd.bmp", encodeBmp(picture));
    // Zero.ssk is a symbolic link to the device /dev/zero, so it too is not a regular file.
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(skinsFolder() + "Zero.ssk").constData()), 0);
    const QString outside = pipe("downloads/Fresh.ssk");

    const QStringList entries = skinEntries();
    EXPECT_EQ(QSet<QString>(entries.begin() + 2, entries.end()),
              (QSet<QString>{"PipedPicture", "Odd"}))
        << "a pipe or a device is no settings file";

    settings().writeString("Skin", "Default");
    const struct
    {
        const char* name;
        QString looksFor;
    } cases[] = {{"Piped", "Piped"}, {"PipedPicture", "PipedPicture"}, {"Zero", "Zero"}};
    // Each skin whose settings file or picture is a pipe or a device is reported as missing and
    // falls back to the built-in picture.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pilot.seen.clear();
        form->ApplySkin(c.name);
        EXPECT_EQ(pilot.texts(), QStringList{kMissing.arg(c.looksFor)});
        EXPECT_EQ(part<TCoolForm>(*form, "MaskedForm")->Picture(),
                  TVimboFormProbe::DefaultSkin(*form));
    }
    pilot.seen.clear();
    form->ApplySkin("Odd");
    EXPECT_TRUE(pilot.seen.empty()) << pilot.texts().join("|").toStdString();
    EXPECT_EQ(colors().Text, 255u);

    // A pipe for the outline a skin brings is a mask that cannot be read: the outline stays.
    makeFile(dir, "program/Skins/Shaped.ssk", "[Colors]\nTransparent=None\nText=65280\n");
    makeFile(dir, "program/Skins/Shaped.bmp", encodeBmp(picture));
    pipe("program/Skins/Shaped.msk");
    const QRegion outline = form->mask();
    form->ApplySkin("Shaped");
    EXPECT_TRUE(pilot.seen.empty()) << pilot.texts().join("|").toStdString();
    EXPECT_EQ(colors().Text, 65280u);
    EXPECT_EQ(form->mask(), outline);
    EXPECT_FALSE(readMaskFile(skinsFolder() + "Shaped.msk").has_value());

    // A pipe opened from outside is not copied in (the copy would wait on it).
    pilot.seen.clear();
    // Both a skin file and a lyrics file that are pipes are refused with one message each and are
    // not copied in.
    form->OpenFileMessage(outside);
    EXPECT_FALSE(QFileInfo(skinsFolder() + "Fresh.ssk").exists());
    ASSERT_EQ(pilot.seen.size(), 1u);
    EXPECT_TRUE(pilot.seen[0].text.contains("cannot be taken in: it is not a regular file"))
        << pilot.seen[0].text.toStdString();
    pilot.seen.clear();
    form->OpenFileMessage(pipe("downloads/Sung.sly"));
    EXPECT_FALSE(QFileInfo(options.folders.program + "Lyrics/Sung.sly").exists());
    ASSERT_EQ(pilot.seen.size(), 1u);
    EXPECT_TRUE(pilot.seen[0].text.contains("is not a regular file"))
        << pilot.seen[0].text.toStdString();

    // A copy that fails (a file stands where the folder should be) says why,
    // not that the skin's files are missing.
    ASSERT_TRUE(QDir(options.folders.program + "Lyrics").removeRecursively());
    makeFile(dir, "program/Lyrics", "not a folder");
    pilot.seen.clear();
    form->OpenFileMessage(makeFile(dir, "downloads/Real.sly", "[Timers]\r\n1=x\r\n"));
    ASSERT_EQ(pilot.seen.size(), 1u);
    EXPECT_TRUE(pilot.seen[0].text.contains("Real.sly\" cannot be taken in: "))
        << pilot.seen[0].text.toStdString();
    EXPECT_FALSE(pilot.seen[0].text.contains("regular")) << pilot.seen[0].text.toStdString();

    // The picture reader itself refuses what is no regular file, at once.
    try {
        // loadSkinBitmap must throw EInvalidGraphic for a pipe instead of returning. Its message
        // names the reason.
        loadSkinBitmap(skinsFolder() + "PipedPicture.bmp");
        ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_TRUE(e.message().contains("it is not a regular file")) << e.message().toStdString();
    }
}

TEST_F(SkinApplyTest, ElementsCarryTheirTags)
{
    // Every element's control must carry its tag and name and sit at its design box. When the
    // element has a design font (a non-empty name), the control must also use that family and
    // pixel size.
    for (const SkinElementInfo& e : skinElements()) {
        QWidget* control = form->FindComponentByTag(e.tag);
        ASSERT_TRUE(control) << e.tag;
        EXPECT_EQ(control->objectName(), e.control);
        EXPECT_EQ(control->geometry(), e.designBox) << e.control;
        if (*e.designFont) {
            EXPECT_EQ(control->font().family(), e.designFont) << e.control;
            EXPECT_EQ(control->font().pixelSize(), e.designFontPixels) << e.control;
        }
    }
    // These tags belong to no control, so looking them up must return nullptr.
    for (int tag : {7, 8, 9, 20, 31, -1})
        EXPECT_EQ(form->FindComponentByTag(tag), nullptr) << tag;
    // The labels' texts before any track is loaded.
    EXPECT_EQ(part<QLabel>(*form, "TimeLabel")->text(), "00:00");
    EXPECT_EQ(part<QLabel>(*form, "BitrateLabel")->text(), "-");
    EXPECT_EQ(part<QLabel>(*form, "DurationLabel")->text(), "-");
}

} // namespace
