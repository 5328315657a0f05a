// The skin generator over a real skin in the player's Skins folder: elements
// loaded and written through its fields and real mouse events on the
// preview, colours, new skins through the wizard, and the worn skin
// following the edits.
#include "editors/newskinform.h"
#include "editors/skingenform.h"
#include "skins/skinbitmap.h"
#include "support/formparts.h"
#include "support/playerfixture.h"
#include "support/testfiles.h"
#include "ui/coolform.h"
#include "ui/skincontrols.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

using namespace vimbo;

namespace {

// Fixture for each generator test: it writes the Look skin and its picture into the player's Skins
// folder, finds the generator form inside the main form, and offers helpers that drive the
// generator through real key and mouse events.
class SkinGenTest : public ReadyPlayerFixture
{
protected:
    SkinGenTest()
    {
        // Three No answers are queued for pilot; the tests that need another answer replace the
        // queue or clear what pilot has seen before they act.
        pilot.answers = {QMessageBox::No, QMessageBox::No, QMessageBox::No};
        gen = part<TSkinGenForm>(*form, "SkinGenForm");
        // A 300 x 200 grey picture with a dark blue square at (50, 60).
        QImage picture(300, 200, QImage::Format_RGB32);
        // The dark blue square covers x 50 to 59 and y 60 to 69, so the pick at (55, 65) and the
        // grey transparency mask in the later tests both land on it.
        picture.fill(QColor(128, 128, 128));
        QPainter(&picture).fillRect(50, 60, 10, 10, QColor(0, 0, 160));
        // The picture is written as a BMP under the name that kLook's Main key gives, so loading
        // Look finds its background.
        makeFile(dir, "program/Skins/Look.bmp", encodeBmp(picture));
        // skin holds the full path makeFile returns; skinBytes, loadLook and the ProfileFile reads
        // all use it, and one test points it at another skin.
        skin = makeFile(dir, "program/Skins/Look.ssk", kLook);
    }

    // Sections [24] and [12] are element tags. [24] holds a FontSize of 100 and a VAlign word that
    // the generator has to map. [12] has only five keys, so the first write adds the others. Lines
    // end in CRLF, and the leading comment line lets the tests check that a rewrite keeps it.
    static constexpr const char* kLook =
        "; made by hand\r\n"
        "[Images]\r\nMain=Look.bmp\r\n"
        "[Colors]\r\nTransparent=None\r\nText=255\r\n"
        "[24]\r\nX=70\r\nY=182\r\nW=14\r\nH=26\r\nFontSize=100\r\nVAlign=Bottom\r\n"
        "[12]\r\nX=20\r\nY=30\r\nW=20\r\nH=10\r\nHAlign=Center\r\n";

    QByteArray skinBytes() const
    {
        QFile f(skin);
        // Returns an empty array when the file cannot be opened, for example after the deletion
        // test removes it.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Clicks the element's caption in the list.
    void select(const QString& caption)
    {
        // A caption must match exactly one list item; a failed ASSERT here ends only this helper,
        // not the calling test.
        const auto items = gen->ObjectList->findItems(caption, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << caption.toStdString();
        // Scrolling first puts the item inside the viewport, so the click at its rectangle's
        // centre lands on it.
        gen->ObjectList->scrollToItem(items[0]);
        QTest::mouseClick(gen->ObjectList->viewport(), Qt::LeftButton, {},
                          gen->ObjectList->visualItemRect(items[0]).center());
    }
    // Steps the colour list to `role` with the arrow keys.
    void chooseRole(const QString& role)
    {
        QComboBox* list = gen->ColorList;
        const int target = list->findText(role);
        ASSERT_GE(target, 0) << role.toStdString();
        list->setFocus();
        // Each arrow key moves one row toward the target, so the change goes through the combo
        // box's own key handling, as a user's would; the loop ends when the index matches.
        while (list->currentIndex() != target)
            QTest::keyClick(list, list->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }
    void type(QSpinBox* field, int value)
    {
        // Selecting everything first makes the typed digits replace the old value instead of being
        // appended; Return confirms it, and the tests then expect the value on disk, e.g.
        // type(ObjectLeft, 75) gives X=75.
        field->selectAll();
        QTest::keyClicks(field, QString::number(value));
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Shows the generator and loads Look through File > Load Skin...
    void loadLook()
    {
        // The main form's menu action shows the generator; loading through a menu requires it to
        // be visible.
        part<QAction>(*form, "SkinGenerator1")->trigger();
        ASSERT_TRUE(gen->isVisible());
        QStringList filters;
        bool caseSensitive = true;
        // pilot hands each modal widget to this callback. For the file dialog it records the
        // filters and the case flag, types the skin path into the dialog's file-name field and
        // accepts.
        pilot.other = [&](QWidget* modal) {
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                filters = files->nameFilters();
                caseSensitive = files->filter().testFlag(QDir::CaseSensitive);
                files->findChild<QLineEdit*>("fileNameEdit")->setText(skin);
                QMetaObject::invokeMethod(files, "accept");
            }
        };
        gen->LoadSkin1->trigger();
        // The callback captures locals by reference, so it is removed before they go out of scope
        // and before any later modal could reach it.
        pilot.other = nullptr;
        EXPECT_EQ(filters, QStringList{"Vimbo Skin (*.ssk)"});
        EXPECT_FALSE(caseSensitive) << "\"NAME.SSK\" is listed too";
        // Fatal, because every later step edits the file at this path.
        ASSERT_EQ(gen->EditedSkinPath(), skin);
    }

    // The generator form that belongs to the fixture's main form; it is looked up by object name
    // in the constructor.
    TSkinGenForm* gen = nullptr;
    QString skin;
};

TEST_F(SkinGenTest, ElementsLoadWithoutWritingAndAreWrittenWholeAtOnce)
{
    // Captions map to section tags; a caption with no element maps to 0.
    const struct
    {
        const char* caption;
        int tag;
    } tags[] = {{"Equalizer Bar 4", 24}, {"Minimize Button", 16}, {"Close Button", 17},
                {"Time Label", 1},       {"Repeat Button", 30},   {"Nothing Like It", 0}};
    for (const auto& t : tags)
        EXPECT_EQ(TSkinGenForm::ElementTagFor(t.caption), t.tag) << t.caption;

    loadLook();
    EXPECT_EQ(gen->windowTitle(), "Skin Generator");
    EXPECT_GE(gen->minimumWidth(), 600);
    EXPECT_GE(gen->minimumHeight(), 450);
    // The element fields stay disabled until an element is selected.
    EXPECT_FALSE(gen->ObjectLeft->isEnabled()) << "nothing selected yet";
    EXPECT_EQ(gen->HexColorEdit->text(), "None") << "Transparent is shown as it is";

    select("Equalizer Bar 4");
    EXPECT_EQ(gen->ObjectLeft->value(), 70);
    EXPECT_EQ(gen->ObjectHeight->value(), 26);
    // The file's 100 is shown as 72 but not yet written; the check at the end of this block
    // confirms the file is unchanged.
    EXPECT_EQ(gen->FontSize->value(), 72) << "brought into range";
    EXPECT_EQ(gen->VAlignList->currentText(), "Under") << "the nearest item for \"Bottom\"";
    // Shuffle Button has no section in kLook, so its geometry reads as zeros and its font and
    // visibility take their defaults.
    select("Shuffle Button");
    EXPECT_EQ((std::array{gen->ObjectLeft->value(), gen->ObjectTop->value(),
                          gen->ObjectWidth->value(), gen->ObjectHeight->value()}),
              (std::array{0, 0, 0, 0}));
    EXPECT_EQ(gen->FontList->currentText(), "Verdana");
    EXPECT_EQ(gen->FontSize->value(), 8);
    EXPECT_TRUE(gen->VisibleCheckBox->isChecked());
    EXPECT_EQ(skinBytes(), kLook) << "showing writes nothing";

    select("Equalizer Bar 4");
    // Changing one field writes the whole section. The existing keys keep their order and take the
    // shown values (FontSize 72, VAlign Under), and the four missing keys are appended after them.
    type(gen->ObjectLeft, 75);
    const ProfileFile written(skin);
    EXPECT_EQ(written.entries("24"), (QList<std::pair<QString, QString>>{{"X", "75"},
                                                                         {"Y", "182"},
                                                                         {"W", "14"},
                                                                         {"H", "26"},
                                                                         {"FontSize", "72"},
                                                                         {"VAlign", "Under"},
                                                                         {"Visible", "1"},
                                                                         {"FontName", "Verdana"},
                                                                         {"HAlign", "Left"}}));
    // Typing 3 leaves 7 in the field and the file, the lowest size the field accepts.
    type(gen->FontSize, 3);
    EXPECT_EQ(ProfileFile(skin).readString("24", "FontSize"), "7");
    // x = 8 on the left hits the check box's indicator, and half the height centres the click
    // vertically.
    QTest::mouseClick(gen->VisibleCheckBox, Qt::LeftButton, {},
                      QPoint(8, gen->VisibleCheckBox->height() / 2));
    EXPECT_EQ(ProfileFile(skin).readString("24", "Visible"), "0");
    // The rewrite keeps the leading comment line and the sections before [24] as they were.
    EXPECT_TRUE(skinBytes().startsWith(
        "; made by hand\r\n[Images]\r\nMain=Look.bmp\r\n[Colors]\r\nTransparent=None"));
}

TEST_F(SkinGenTest, TheMouseMovesAndSizesTheSelectedElement)
{
    loadLook();
    select("Pause Button"); // section 12: 20, 30, 20 x 10
    ASSERT_EQ(gen->ObjectWidth->value(), 20);
    // picture() is the preview as drawn: the skin picture plus element outlines, in a canvas
    // larger than the 300 x 200 picture.
    const QImage before = gen->Image->picture();
    ASSERT_FALSE(before.isNull());
    EXPECT_EQ(before.pixelColor(20, 30), QColor(0, 255, 0)) << "the selected element in lime";
    // (299, 199) is the last pixel of the 300 x 200 picture, so it is still the fill grey.
    EXPECT_EQ(before.pixelColor(299, 199), QColor(128, 128, 128));
    EXPECT_EQ(before.pixelColor(before.width() - 1, before.height() - 1), QColor(Qt::white))
        << "beyond the picture";

    // A left click centres the element on the pointer, with a width typed
    // but not yet confirmed.
    gen->ObjectWidth->selectAll();
    // The 30 is typed without Return, yet the click below takes it. The element is centred on
    // (100, 50): X = 100 - 30/2 = 85 and Y = 50 - 10/2 = 45.
    QTest::keyClicks(gen->ObjectWidth, "30");
    QTest::mouseClick(gen->Image, Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(ProfileFile(skin).readString("12", "X"), "85");
    EXPECT_EQ(ProfileFile(skin).readString("12", "Y"), "45");
    EXPECT_EQ(ProfileFile(skin).readString("12", "W"), "30");
    // Back to 20, for the drag that follows.
    gen->ObjectWidth->setValue(20);

    // A right drag that ends above and left of the corner gives a negative size.
    QTest::mousePress(gen->Image, Qt::RightButton, {}, QPoint(120, 60));
    EXPECT_TRUE(gen->SizeMode);
    // While dragging only the drag box is drawn, not the other outlines.
    EXPECT_NE(gen->Image->picture().pixelColor(70, 182), QColor(255, 0, 0));
    QTest::mouseMove(gen->Image, QPoint(80, 40));
    // Released at (80, 40): W = 80 - 85 = -5 and H = 40 - 45 = -5. The negative sizes are written
    // and shown as they are.
    QTest::mouseRelease(gen->Image, Qt::RightButton, {}, QPoint(80, 40));
    EXPECT_FALSE(gen->SizeMode);
    const ProfileFile sized(skin);
    EXPECT_EQ(sized.readString("12", "W"), "-5");
    EXPECT_EQ(sized.readString("12", "H"), "-5");
    EXPECT_EQ(gen->ObjectWidth->value(), -5);
    EXPECT_EQ(gen->Image->picture().pixelColor(70, 182), QColor(255, 0, 0))
        << "the others are back in red";
}

TEST_F(SkinGenTest, ColoursArePickedTypedAndWrittenAsNumbers)
{
    loadLook();
    chooseRole("Text");
    // Text=255 is shown as #FF0000, so the file's number keeps red in its lowest byte. Typed hex
    // is written back with its bytes reversed, e.g. #102030 becomes 0x302010.
    EXPECT_EQ(gen->HexColorEdit->text(), "#FF0000");
    gen->HexColorEdit->selectAll();
    // "#10203" has five hex digits, one short of a colour.
    QTest::keyClicks(gen->HexColorEdit, "#10203");
    EXPECT_EQ(ProfileFile(skin).readString("Colors", "Text"), "255")
        << "six characters write nothing";
    // The seventh character is not a hex digit, so nothing is written; backspace and a "0" then
    // make #102030.
    QTest::keyClicks(gen->HexColorEdit, "G");
    EXPECT_EQ(ProfileFile(skin).readString("Colors", "Text"), "255") << "no colour";
    QTest::keyClick(gen->HexColorEdit, Qt::Key_Backspace);
    QTest::keyClicks(gen->HexColorEdit, "0");
    EXPECT_EQ(ProfileFile(skin).readString("Colors", "Text"), QString::number(0x302010));

    // Pick: the next press takes the picture's colour under the pointer.
    QTest::mouseClick(gen->SelectColorBtn, Qt::LeftButton);
    EXPECT_TRUE(gen->PickMode);
    // (55, 65) lies inside the 0, 0, 160 square, shown as #0000A0 and written as 0xA00000.
    QTest::mouseClick(gen->Image, Qt::LeftButton, {}, QPoint(55, 65));
    EXPECT_FALSE(gen->PickMode);
    EXPECT_EQ(gen->HexColorEdit->text(), "#0000A0");
    EXPECT_EQ(ProfileFile(skin).readString("Colors", "Text"), QString::number(0xA00000));

    // "Transparent" is "None": shown as it is, never written over.
    const QByteArray now = skinBytes();
    chooseRole("Transparent");
    EXPECT_EQ(gen->HexColorEdit->text(), "None");
    EXPECT_EQ(skinBytes(), now);
}

TEST_F(SkinGenTest, ANewSkinOverAnExistingOneReplacesItsPictureAndTransparency)
{
    part<QAction>(*form, "SkinGenerator1")->trigger();
    int asked = 0;
    bool none = false;
    // pilot gives every modal to this callback, and only the new-skin wizard is handled. asked
    // counts how often it is shown, once per trigger. Button4 confirms the wizard; Button5 is
    // clicked first only on the second run.
    pilot.other = [&](QWidget* modal) {
        auto* wizard = qobject_cast<TNewSkinForm*>(modal);
        if (!wizard)
            return;
        ++asked;
        wizard->SkinNameEdit->setText("Look");
        if (none)
            QTest::mouseClick(wizard->Button5, Qt::LeftButton);
        QTest::mouseClick(wizard->Button4, Qt::LeftButton);
    };
    gen->NewSkin1->trigger();
    ASSERT_EQ(asked, 1);
    // Naming an existing skin edits that same file and asks no further question.
    EXPECT_EQ(gen->EditedSkinPath(), skin);
    QByteArray expected = kLook;
    // Only Transparent changes; 16777215 is 0xFFFFFF.
    expected.replace("Transparent=None", "Transparent=16777215"); // the wizard's white
    EXPECT_EQ(skinBytes(), expected);

    // With Button5 also clicked, Transparent returns to None and the file equals kLook byte for
    // byte.
    none = true;
    gen->NewSkin1->trigger();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(skinBytes(), kLook);
}

TEST_F(SkinGenTest, MissingPicturesAndFilesThatCannotBeWrittenAreReported)
{
    // Bare names a picture that is not in the Skins folder.
    makeFile(dir, "program/Skins/Bare.ssk", "[Images]\r\nMain=Gone.bmp\r\n");
    loadLook();
    select("Time Label");
    ASSERT_TRUE(gen->ObjectLeft->isEnabled());
    // Loading another skin clears the selection.
    gen->EditSkin(options.folders.program + "Skins/Bare.ssk");
    EXPECT_EQ(gen->ObjectList->selectedItems().size(), 0);
    EXPECT_FALSE(gen->ObjectLeft->isEnabled());
    ASSERT_FALSE(pilot.texts().isEmpty());
    EXPECT_EQ(pilot.texts().constFirst(),
              "The background image that is specified in the skin file does not exists in "
              "your skin directory!\nIf you have downloaded the skin, please download it again...");
    // Selecting an element of a skin whose picture is missing puts up at least one more message.
    const size_t seen = pilot.seen.size();
    select("Time Label");
    EXPECT_GT(pilot.seen.size(), seen);

    // A skin file that cannot be replaced: the change is refused with its name.
    QDir().mkpath(options.folders.program + "Skins/Stuck.ssk");
    gen->EditSkin(options.folders.program + "Skins/Stuck.ssk");
    select("Time Label");
    // Cleared so that only the messages from this write are checked.
    pilot.seen.clear();
    type(gen->ObjectLeft, 5);
    ASSERT_FALSE(pilot.seen.empty());
    EXPECT_TRUE(pilot.texts().join("|").contains("Stuck.ssk\" could not be written"))
        << pilot.texts().join("|").toStdString();

    // Each showing starts with no skin.
    gen->hide();
    gen->show();
    EXPECT_EQ(gen->EditedSkinPath(), "");
    EXPECT_FALSE(gen->ObjectList->isEnabled());
}

TEST_F(SkinGenTest, TheWornSkinFollowsTheEditsOnTheMainWindow)
{
    form->show();
    // Worn without being remembered (as a skin opened from outside is): the
    // window follows the skin it wears, not the one the setting names.
    settings().writeString("Skin", "Default");
    ASSERT_TRUE(form->ApplySkin("Look"));
    // Tag 12 is the section the generator edits as Pause Button, so the control starts at [12]'s
    // 20, 30, 20 x 10.
    QWidget* play = form->FindComponentByTag(12); // the pause button
    ASSERT_NE(play, nullptr);
    ASSERT_EQ(play->geometry(), QRect(20, 30, 20, 10));
    loadLook();
    select("Pause Button");
    type(gen->ObjectLeft, 140);
    // qWaitFor runs events for up to 2 seconds, since the main window takes the change only after
    // event processing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return play->geometry().x() == 140; }, 2000))
        << play->geometry().x();
    QTest::mouseClick(gen->VisibleCheckBox, Qt::LeftButton, {},
                      QPoint(8, gen->VisibleCheckBox->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !play->isVisibleTo(form.get()); }, 2000));
    QTest::mouseClick(gen->VisibleCheckBox, Qt::LeftButton, {},
                      QPoint(8, gen->VisibleCheckBox->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return play->isVisibleTo(form.get()); }, 2000))
        << "shown again while editing";

    // A colour change puts the whole skin on again.
    chooseRole("Text");
    // setText with no key events is enough to reach the colour. #00FF00 reads the same in either
    // byte order, so it matches 0x00FF00.
    gen->HexColorEdit->setText("#00FF00");
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->currentSkinColors().Text == 0x00FF00u; }, 2000));
}

TEST_F(SkinGenTest, WhatIsShownAndWrittenBackIsTheFileAsItIsNow)
{
    loadLook();
    select("Pause Button");
    // Writing [12] here makes the generator's copy of the file current before the outside writes
    // below.
    type(gen->ObjectLeft, 25); // our own write: the copy held is now this one
    // Another editor changes the file meanwhile.
    ProfileFile other(skin);
    // These writes come from a second ProfileFile, not from the generator. Text 65280 is 0x00FF00,
    // and "#FF0000" is a word that cannot be read as a number.
    ASSERT_TRUE(other.writeStrings("24", {{"X", "99"}, {"FontName", "Hand"}}));
    ASSERT_TRUE(other.writeStrings("Colors", {{"Text", "65280"}, {"Active", "#FF0000"}}));

    select("Equalizer Bar 4");
    // Selecting reads the section again from disk, so the outside X and FontName appear.
    EXPECT_EQ(gen->ObjectLeft->value(), 99);
    EXPECT_EQ(gen->FontList->currentText(), "Hand");
    type(gen->ObjectWidth, 15);
    const ProfileFile written(skin);
    EXPECT_EQ(written.readString("24", "X"), "99") << "the hand edit is kept";
    EXPECT_EQ(written.readString("24", "FontName"), "Hand");
    EXPECT_EQ(written.readString("24", "W"), "15");
    // [12]'s own earlier write survives the [24] rewrite.
    EXPECT_EQ(written.readString("12", "X"), "25");
    // Edited elsewhere while it stays selected: the next change of another
    // field keeps that edit too, and the field shows it.
    ASSERT_TRUE(other.writeStrings("24", {{"FontSize", "12"}, {"Y", "7"}}));
    // [24] is still selected, so no reselect happens between the outside write and this edit.
    type(gen->ObjectHeight, 30);
    EXPECT_EQ(ProfileFile(skin).readString("24", "FontSize"), "12");
    EXPECT_EQ(ProfileFile(skin).readString("24", "Y"), "7");
    EXPECT_EQ(ProfileFile(skin).readString("24", "H"), "30");
    EXPECT_EQ(gen->FontSize->value(), 12);
    EXPECT_EQ(gen->ObjectTop->value(), 7);

    // Colour roles: shown from the file as it is, and never written by being shown.
    const QByteArray before = skinBytes();
    chooseRole("Text");
    EXPECT_EQ(gen->HexColorEdit->text(), "#00FF00");
    EXPECT_EQ(gen->ColorPanel->palette().color(QPalette::Window), QColor(0, 255, 0));
    // A word the player cannot read as a colour ("Active=#FF0000", in the
    // generator's own notation): the colour the window has is shown.
    SkinColors worn = form->currentSkinColors();
    // The worn colour differs from anything in the file, so the display below can only come from
    // the window.
    worn.Active = 0x102030;
    form->setSkinColors(worn);
    chooseRole("Active");
    // 0x102030 is shown as #302010, again with its bytes reversed.
    EXPECT_EQ(gen->HexColorEdit->text(), "#302010");
    chooseRole("Transparent");
    EXPECT_EQ(gen->HexColorEdit->text(), "None");
    chooseRole("Active");
    EXPECT_EQ(skinBytes(), before);
    // Only a change of the user's writes; a chosen colour the field already
    // reads is written too.
    pilot.other = [](QWidget* modal) {
        // Accepting unchanged returns the colour the dialog opened with.
        if (auto* dialog = qobject_cast<QColorDialog*>(modal))
            dialog->accept();
    };
    QTest::mouseClick(gen->ColorPanel, Qt::LeftButton);
    pilot.other = nullptr;
    // 0x102030, the worn colour shown in the field, is written even though the dialog changed
    // nothing.
    EXPECT_EQ(ProfileFile(skin).readString("Colors", "Active"), QString::number(0x102030));
}

TEST_F(SkinGenTest, ASkinFileDeletedWhileEditedIsOfferedBackWhole)
{
    // The skin as first written, used to rebuild the file for the Yes case.
    const QByteArray whole = skinBytes();
    // Checks that exactly one message was shown, a question naming the gone file, then clears the
    // record for the next step.
    const auto expectAskedOnce = [&] {
        ASSERT_EQ(pilot.seen.size(), 1u) << pilot.texts().join('|').toStdString();
        EXPECT_EQ(pilot.seen[0].icon, QMessageBox::Question);
        EXPECT_TRUE(pilot.seen[0].text.contains("Look.ssk\" is gone"))
            << pilot.seen[0].text.toStdString();
        pilot.seen.clear();
    };

    // No: the file stays gone and the editing ends, rather than showing zeros.
    loadLook();
    select("Pause Button");
    // The file is removed while [12] is selected, so the next action finds it gone.
    ASSERT_TRUE(QFile::remove(skin));
    pilot.seen.clear();
    pilot.answers = {QMessageBox::No};
    // A new selection is enough to raise the question.
    select("Equalizer Bar 4");
    expectAskedOnce();
    EXPECT_FALSE(QFile::exists(skin));
    EXPECT_EQ(gen->EditedSkinPath(), "");
    EXPECT_FALSE(gen->ObjectLeft->isEnabled());

    // Yes: the whole skin as last read, then the change on top.
    makeFile(dir, "program/Skins/Look.ssk", whole);
    loadLook();
    select("Pause Button");
    ASSERT_TRUE(QFile::remove(skin));
    pilot.seen.clear();
    pilot.answers = {QMessageBox::Yes};
    // A field edit raises the question too; after Yes the whole file is rewritten.
    type(gen->ObjectLeft, 33);
    expectAskedOnce();
    QByteArray expected = whole;
    expected.replace("[12]\r\nX=20\r\n", "[12]\r\nX=33\r\n");
    // [12] is the last section, so its four missing keys go at the end of the file.
    expected +=
        "Visible=1\r\nFontName=Verdana\r\nFontSize=8\r\nVAlign=Top\r\n"; // all nine keys, as ever
    EXPECT_EQ(skinBytes().toStdString(), expected.toStdString());
    EXPECT_EQ(gen->EditedSkinPath(), skin);
    EXPECT_TRUE(gen->ObjectLeft->isEnabled());
}

TEST_F(SkinGenTest, PicturesAreFoundWhateverTheCaseOfTheirNames)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    makeFile(dir, "program/Skins/Shout.BMP", encodeBmp(picture));
    // The skin names shout.bmp while the file on disk is Shout.BMP. skin now points at Shout.ssk,
    // so loadLook opens this skin and not Look.
    skin = makeFile(dir, "program/Skins/Shout.ssk", "[Images]\r\nMain=shout.bmp\r\n");
    loadLook();
    EXPECT_TRUE(pilot.seen.empty()) << pilot.texts().join('|').toStdString();
    // (5, 5) lies inside the 40 x 30 green picture.
    EXPECT_EQ(gen->Image->picture().pixelColor(5, 5), QColor(10, 200, 30));
}

TEST_F(SkinGenTest, TheFontListOffersFamiliesAndNeverWritesFoundries)
{
    // A trailing " [ ... ]" foundry tag is dropped and spaces are trimmed; an unclosed bracket is
    // part of the name.
    const struct
    {
        const char* listed;
        const char* family;
    } names[] = {{"C059 [UKWN]", "C059"},
                 {"D050000L [URW ]", "D050000L"},
                 {"Sans", "Sans"},
                 {"Odd [Name", "Odd [Name"},
                 {" Spaced  ", "Spaced"}};
    for (const auto& n : names)
        EXPECT_EQ(TSkinGenForm::FamilyOf(n.listed), n.family) << n.listed;
    // Families are compared ignoring case, and the first spelling in list order is kept: "C059
    // [urw]" and "sans" add nothing.
    EXPECT_EQ(TSkinGenForm::FontFamilies({"C059 [UKWN]", "Sans", "C059 [urw]", "sans"}),
              (QStringList{"C059", "Sans"}));

    // The real list of this machine: no foundries, no family twice.
    QStringList offered;
    for (int i = 0; i < gen->FontList->count(); ++i)
        offered << gen->FontList->itemText(i);
    EXPECT_FALSE(offered.isEmpty());
    // Only a bracket group at the end counts as a foundry.
    EXPECT_TRUE(offered.filter(QRegularExpression(" \\[.*\\]$")).isEmpty())
        << offered.join('|').toStdString();
    EXPECT_EQ(QSet<QString>(offered.begin(), offered.end()).size(), offered.size());

    // A name taken from the list as a foundry's is written as its family.
    loadLook();
    select("Time Label");
    gen->FontList->setFocus();
    gen->FontList->lineEdit()->selectAll();
    // Typed without Return: the name is written as the text changes, and the last write leaves the
    // family C059 in section [1], the Time Label's tag.
    QTest::keyClicks(gen->FontList->lineEdit(), "C059 [UKWN]");
    EXPECT_EQ(ProfileFile(skin).readString("1", "FontName"), "C059");
}

TEST_F(SkinGenTest, ALiveColourEditLeavesALongPlaylistAsItIs)
{
    // 2,000 entries in four folders.
    store()->transaction([&] {
        RegistryKey entries(store(), kPlaylistKeyPath);
        for (int i = 0; i < 2000; ++i)
            entries.writeString(
                QString::number(i + 1),
                makeFile(
                    dir,
                    QStringLiteral("Music/%1/song%2.mp3").arg(i % 4).arg(i, 4, 10, QChar('0'))));
        settings().writeInteger("LastPlItem", 2000);
    });
    form->show();
    ASSERT_TRUE(form->ApplySkin("Look"));
    QTreeView* list = part<QTreeView>(*form, "Playlist");
    const QAbstractItemModel* model = list->model();
    ASSERT_EQ(model->rowCount(), 4);
    // Persistent indexes: a model made anew (reset) leaves them invalid.
    const QPersistentModelIndex folder = model->index(2, 0);
    list->setExpanded(folder, true);
    const QPersistentModelIndex chosen = model->index(300, 0, folder);
    list->setCurrentIndex(chosen);
    list->scrollTo(chosen);
    const int scrolled = list->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    // The item's data before the edit, compared afterwards to show that the row still holds the
    // same entry.
    const QVariant index = chosen.data(Qt::UserRole);
    // Tag 1 is the time label, whose text colour must follow the Text role.
    QLabel* time = qobject_cast<QLabel*>(form->FindComponentByTag(1));
    ASSERT_NE(time, nullptr);

    loadLook();
    chooseRole("Text");
    gen->HexColorEdit->setFocus();
    gen->HexColorEdit->selectAll();
    // Typed key by key, so the colour is applied while the text passes through incomplete values.
    QTest::keyClicks(gen->HexColorEdit, "#00FF00");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->currentSkinColors().Text == 0x00FF00u; }, 2000));
    EXPECT_EQ(time->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_EQ(list->palette().color(QPalette::Text), QColor(0, 255, 0));

    // Made again, the list would hold new items (and these would be gone).
    ASSERT_TRUE(folder.isValid() && chosen.isValid());
    // The same persistent indexes at the same rows, still valid, show that the model was not
    // rebuilt.
    ASSERT_EQ(model->index(2, 0), folder);
    EXPECT_EQ(model->index(300, 0, folder), chosen);
    EXPECT_TRUE(list->isExpanded(folder));
    EXPECT_EQ(list->currentIndex(), chosen);
    EXPECT_TRUE(list->selectionModel()->isSelected(chosen));
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(chosen.data(Qt::UserRole), index);
    EXPECT_EQ(settings().readInteger("LastPlItem"), 2000);

    // A new transparent colour cuts a new outline; the list still stays.
    ASSERT_FALSE(part<TCoolForm>(*form, "MaskedForm")->Mask().Region().has_value())
        << "\"None\" and no mask file";
    chooseRole("Transparent");
    gen->HexColorEdit->setFocus();
    gen->HexColorEdit->selectAll();
    // #808080 reads the same in either byte order, so it matches the picture's 128 grey.
    QTest::keyClicks(gen->HexColorEdit, "#808080"); // the picture's grey
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return part<TCoolForm>(*form, "MaskedForm")->Mask().Region().has_value(); }, 2000));
    // Everything grey is cut away, leaving the 10 x 10 blue square at 50, 60.
    EXPECT_EQ(*part<TCoolForm>(*form, "MaskedForm")->Mask().Region(), QRegion(50, 60, 10, 10))
        << "only the blue square is left";
    ASSERT_TRUE(folder.isValid() && chosen.isValid());
    ASSERT_EQ(model->index(2, 0), folder);
    EXPECT_EQ(list->currentIndex(), chosen);
    EXPECT_TRUE(list->isExpanded(folder));
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
}

} // namespace
