// The new-skin wizard driven through its controls: typed names found or not
// in the Skins folder, the colour text and swatch, Select with a real colour
// dialog, Pick on the scaled preview, and OK and Cancel through exec().
#include "editors/newskinform.h"
#include "skins/skinbitmap.h"
#include "support/dialogpilot.h"
#include "support/testfiles.h"

#include <QColorDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QtEndian>

#include <functional>

namespace {

// Tests for the new-skin wizard, run through TNewSkinForm's own controls. Each test makes a
// temporary Skins folder holding BMP pictures or raw bytes and builds the form on that folder. It
// then types into the line edits and clicks the buttons and preview with QTest events. Modal runs
// go through runModal, which queues the test's actions on the event loop before exec() so they run
// while the dialog is open. The fixture's DialogPilot is read through seen, which is expected
// empty wherever no message box should appear, and other, a hook handed each modal widget and used
// here to answer a colour dialog.
const QString kRefusal = QStringLiteral(
    "The specified skin name does not associate with a valid image in your skins directory.\n"
    "You can't proceed without correcting this...");

// A picture whose pixels differ from their neighbours in every direction.
QImage patternPicture(int width, int height)
{
    // A step in x changes red by 40 and a step in y changes green by 60, neither a multiple of
    // 256, so side-by-side pixels always differ. For example (0,0) is 0,0,0 and (1,0) is 40,0,0,
    // so a pixel picked or sampled at the wrong place shows up as a wrong colour.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 40 % 256, y * 60 % 256, x / 6 % 256));
    return image;
}

class NewSkinTest : public ::testing::Test
{
protected:
    // The trailing slash lets picture names be appended directly, and the same string is the
    // folder handed to the form.
    QString skins() const { return m_dir.filePath(QStringLiteral("Skins")) + QLatin1Char('/'); }

    void savePicture(const QString& name, const QImage& image)
    {
        // The folder is made on every save, so whichever save comes first creates it. ASSERT_TRUE
        // here ends only this helper, not the test.
        QDir().mkpath(skins());
        ASSERT_TRUE(image.save(skins() + name, "BMP"));
    }
    void saveBytes(const QString& name, const QByteArray& bytes)
    {
        // The bytes are written as they are, with no check that they form an image, so unreadable
        // pictures can be placed in the folder.
        makeFile(m_dir, QStringLiteral("Skins/") + name, bytes);
    }

    // Replaces the field's text by typing `text` key by key; `afterKey` sees each step.
    static void retype(QLineEdit* edit, const QString& text,
                       const std::function<void()>& afterKey = {})
    {
        edit->setFocus();
        // Ctrl+A then Delete empties the field first, so the typed text replaces the old text
        // rather than adding to it.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        for (const QChar c : text) {
            // One character per click means each intermediate text reaches the form in turn, and
            // afterKey can observe the form after each one.
            QTest::keyClicks(edit, QString(c));
            if (afterKey)
                afterKey();
        }
    }

    // Runs the wizard modally; `drive` works it while it is open and should close it.
    static int runModal(TNewSkinForm& form, const std::function<void()>& drive)
    {
        // A zero-delay timer fires only once exec() below is running its event loop, so the checks
        // see the dialog open and modal.
        QTimer::singleShot(0, &form, [&] {
            EXPECT_TRUE(form.isVisible());
            EXPECT_EQ(QApplication::activeModalWidget(), &form);
            drive();
            // If drive left the dialog open, reject it so exec() returns instead of blocking the
            // test forever.
            if (form.isVisible()) {
                ADD_FAILURE() << "the wizard was still open";
                form.reject();
            }
        });
        return form.exec();
    }

    static QColor shownAt(TNewSkinForm& form, QPoint position)
    {
        // grab() renders the widget as it is drawn, so scaling and transparent holes show in the
        // sampled pixel.
        return form.PreviewImage->grab().toImage().pixelColor(position);
    }

    QColor buttonFace(const TNewSkinForm& form) const
    {
        // The button face is the colour the form shows when no colour is transparent ("None").
        return form.palette().color(QPalette::Button);
    }

    // The temporary folder and everything saved into it are removed when the fixture is destroyed.
    QTemporaryDir m_dir;
    DialogPilot pilot;
};

TEST_F(NewSkinTest, TypedNameIsLookedUpOnEveryKeyWithoutComplaint)
{
    const QImage blue = patternPicture(3, 2);
    savePicture(QStringLiteral("Blue.bmp"), blue);
    TNewSkinForm form(skins());
    form.show();

    QStringList statuses;
    // Typing "B", "Bl", "Blu" and then "Blue" gives four statuses, and only the last name has a
    // picture.
    retype(form.SkinNameEdit, QStringLiteral("Blue"), [&] { statuses << form.Status->text(); });
    EXPECT_EQ(statuses, QStringList({"Image not found...", "Image not found...",
                                     "Image not found...", "Image found!"}));
    EXPECT_EQ(form.ImageNameEdit->text(), QStringLiteral("Blue.bmp"));
    EXPECT_EQ(form.PreviewImage->picture(), blue);
    // Looking up a name on every key must not raise any message box.
    EXPECT_TRUE(pilot.seen.empty());

    // A name that matches nothing leaves the last picture shown.
    retype(form.SkinNameEdit, QStringLiteral("Bluex"));
    EXPECT_EQ(form.Status->text(), QStringLiteral("Image not found..."));
    EXPECT_EQ(form.PreviewImage->picture(), blue);
}

TEST_F(NewSkinTest, PictureNamesMatchWithoutRegardToCaseAsInThePlayer)
{
    // Skins made where names ignore case come with pictures named so.
    const QImage picture = patternPicture(3, 2);
    savePicture(QStringLiteral("Upcase.BMP"), picture);
    TNewSkinForm form(skins());
    const int result = runModal(form, [&] {
        retype(form.SkinNameEdit, QStringLiteral("Upcase"));
        EXPECT_EQ(form.ImageNameEdit->text(), QStringLiteral("Upcase.bmp"));
        EXPECT_EQ(form.Status->text(), QStringLiteral("Image found!"));
        EXPECT_EQ(form.PreviewImage->picture(), picture);
        QTest::mouseClick(form.Button4, Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(pilot.seen.empty()) << pilot.texts().join('|').toStdString();
}

TEST_F(NewSkinTest, PictureThatCannotBeReadKeepsTheOldPreview)
{
    const QImage blue = patternPicture(3, 2);
    savePicture(QStringLiteral("Blue.bmp"), blue);
    const QByteArray whole = vimbo::encodeBmp(patternPicture(40, 30));
    QByteArray tooWide = vimbo::encodeBmp(patternPicture(2, 2));
    // In a BMP file the signed 32-bit width sits at byte 18, after the 14-byte file header and the
    // 4-byte info-header size. Writing one more than kMaxSkinSide there makes an otherwise valid
    // file too wide.
    qToLittleEndian<qint32>(vimbo::kMaxSkinSide + 1, tooWide.data() + 18);
    saveBytes(QStringLiteral("Text.bmp"), "just some words, not a picture");
    // Half of the encoded 40x30 file keeps the header but cuts off the pixel data.
    saveBytes(QStringLiteral("Short.bmp"), whole.left(whole.size() / 2));
    saveBytes(QStringLiteral("Wide.bmp"), tooWide);

    TNewSkinForm form(skins());
    form.show();
    for (const char* name : {"Text", "Short", "Wide"}) {
        SCOPED_TRACE(name);
        // Showing Blue first before each bad name means the preview is known to be blue before the
        // bad name is tried, so the check below tests that it was kept.
        retype(form.SkinNameEdit, QStringLiteral("Blue"));
        retype(form.SkinNameEdit, QLatin1String(name));
        EXPECT_EQ(form.Status->text(), QStringLiteral("Image cannot be read..."));
        EXPECT_EQ(form.PreviewImage->picture(), blue);
    }
    EXPECT_TRUE(pilot.seen.empty());

    // The widest picture a skin may have is shown, drawn at the box's size.
    const QImage wide = patternPicture(vimbo::kMaxSkinSide, 3);
    savePicture(QStringLiteral("Widest.bmp"), wide);
    retype(form.SkinNameEdit, QStringLiteral("Widest"));
    EXPECT_EQ(form.Status->text(), QStringLiteral("Image found!"));
    EXPECT_EQ(form.PreviewImage->picture().size(), wide.size());
    // "None" makes no colour transparent, so the sampled pixel is the picture's own colour.
    form.HexColorEdit->setText(QStringLiteral("None"));
    const QSize box = form.PreviewImage->size();
    const int x = box.width() - 1;
    // The last box column maps to picture column x * pictureWidth / boxWidth, computed in 64 bits.
    // For instance, a 200-wide box over an 800-wide picture maps x = 199 to column 796.
    EXPECT_EQ(shownAt(form, {x, 0}).rgb(),
              wide.pixel(int(qint64(x) * wide.width() / box.width()), 0));
}

TEST_F(NewSkinTest, OkWithTheStartValuesHandsOnTheWhiteItShows)
{
    savePicture(QStringLiteral("Unnamed.bmp"), patternPicture(4, 4));
    TNewSkinForm form(skins());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("New Skin"));
    // Equal minimum and maximum sizes mean the wizard cannot be resized.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());

    const int result = runModal(form, [&] {
        // The start status is a default; showing checks it against the folder.
        EXPECT_EQ(form.Status->text(), QStringLiteral("Image found!"));
        // What the user reads is what OK hands on.
        EXPECT_EQ(form.HexColorEdit->text(), QStringLiteral("#FFFFFF"));
        EXPECT_EQ(form.TransColor->palette().color(QPalette::Window), QColor(Qt::white));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The window must be centred on the available screen area to within 2 pixels.
        EXPECT_LE((form.frameGeometry().center() - screen.center()).manhattanLength(), 2);
        QTest::mouseClick(form.Button4, Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(form.SkinNameEdit->text(), QStringLiteral("Unnamed"));
    EXPECT_EQ(form.ImageNameEdit->text(), QStringLiteral("Unnamed.bmp"));
    EXPECT_EQ(form.HexColorEdit->text(), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(form.TransparentColor(), QColor(Qt::white));
    // TransparentRgb gives the colour as 0xRRGGBB, here white.
    EXPECT_EQ(form.TransparentRgb(), 0xFFFFFFu);
    EXPECT_TRUE(pilot.seen.empty());
}

TEST_F(NewSkinTest, NoneHandsOnTheWordAndDrawsThePreviewOpaque)
{
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::white);
    savePicture(QStringLiteral("Unnamed.bmp"), picture);
    TNewSkinForm form(skins());

    const int result = runModal(form, [&] {
        // White is transparent at first: the red box shows through.
        EXPECT_EQ(shownAt(form, {10, 10}), QColor(Qt::red));
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        EXPECT_EQ(form.HexColorEdit->text(), QStringLiteral("None"));
        // With None, the colour handed on and the swatch are both the button face.
        EXPECT_EQ(form.TransparentColor(), buttonFace(form));
        EXPECT_EQ(form.TransColor->palette().color(QPalette::Window), buttonFace(form));
        EXPECT_EQ(shownAt(form, {10, 10}), QColor(Qt::white));
        QTest::mouseClick(form.Button4, Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(form.HexColorEdit->text(), QStringLiteral("None"));
}

TEST_F(NewSkinTest, OkWithoutThePictureRefusesAndStaysOpen)
{
    TNewSkinForm form(skins());
    const int result = runModal(form, [&] {
        QTest::mouseClick(form.Button4, Qt::LeftButton);
        EXPECT_TRUE(form.isVisible());
        // Exactly one critical message box carries the refusal text.
        ASSERT_EQ(pilot.seen.size(), 1u);
        EXPECT_EQ(pilot.seen[0].icon, QMessageBox::Critical);
        EXPECT_EQ(pilot.seen[0].text, kRefusal);
        // Button3 closes the wizard the way Cancel does, so exec() returns Rejected.
        QTest::mouseClick(form.Button3, Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Rejected);
}

TEST_F(NewSkinTest, TypedColourText)
{
    struct Row
    {
        const char* first; // typed before `text`, or nothing
        const char* text;
        QColor swatch; // invalid: the button face
    };
    const Row rows[] = {
        {"", "#00ff00", QColor(0, 255, 0)},
        {"", "#A0B1C2", QColor(0xA0, 0xB1, 0xC2)},
        {"", "#12345", Qt::white},                  // never 7 characters: nothing changes
        {"", "#1234567", QColor(0x12, 0x34, 0x56)}, // the eighth key changes nothing
        {"", "#12345G", Qt::white},                 // no hexadecimal digit
        {"#00ff00", "#00ff0G", QColor(0, 255, 0)},  // ... keeps the colour there was
        {"None", "#1", QColor()},
        {"", "None", QColor()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        TNewSkinForm form(skins());
        form.show();
        // An empty first string means nothing is typed beforehand.
        if (*row.first)
            retype(form.HexColorEdit, QLatin1String(row.first));
        retype(form.HexColorEdit, QLatin1String(row.text));
        // An invalid swatch in a row stands for the button face, which is only known once the form
        // exists.
        const QColor expected = row.swatch.isValid() ? row.swatch : buttonFace(form);
        EXPECT_EQ(form.TransparentColor(), expected);
        EXPECT_EQ(form.TransColor->palette().color(QPalette::Window), expected);
    }
    EXPECT_TRUE(pilot.seen.empty());
}

TEST_F(NewSkinTest, SelectPutsTheDialogsColourIntoTheText)
{
    struct Row
    {
        const char* name;
        QColor chosen; // invalid: the dialog is cancelled
        const char* text;
        QColor swatch;
    };
    const Row rows[] = {
        {"chosen", QColor(0x12, 0x34, 0x56), "#123456", QColor(0x12, 0x34, 0x56)},
        {"chosen as the text reads", QColor(Qt::white), "#FFFFFF", QColor(Qt::white)},
        {"cancelled", QColor(), "#FFFFFF", QColor(Qt::white)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TNewSkinForm form(skins());
        form.show();
        QColor startedAt;
        pilot.other = [&](QWidget* modal) {
            auto* dialog = qobject_cast<QColorDialog*>(modal);
            // Modal widgets other than a colour dialog are left alone.
            if (!dialog)
                return;
            // The starting colour is recorded so the test can check that the dialog opens at the
            // field's current colour.
            startedAt = dialog->currentColor();
            if (row.chosen.isValid()) {
                dialog->setCurrentColor(row.chosen);
                dialog->accept();
            } else {
                dialog->reject();
            }
        };
        // The click returns once the hook has accepted or rejected the colour dialog.
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        // The hook captures this iteration's row and startedAt by reference, so it is cleared
        // before they go out of scope.
        pilot.other = nullptr;
        EXPECT_EQ(startedAt, QColor(Qt::white));
        EXPECT_EQ(form.HexColorEdit->text(), QLatin1String(row.text));
        EXPECT_EQ(form.TransparentColor(), row.swatch);
    }
}

TEST_F(NewSkinTest, PickTakesThePixelUnderTheScaledPointer)
{
    // 5 x 3 pixels stretched over the box: no whole number of box pixels each.
    const QImage picture = patternPicture(5, 3);
    savePicture(QStringLiteral("Unnamed.bmp"), picture);
    TNewSkinForm form(skins());
    form.show();
    ASSERT_EQ(form.Status->text(), QStringLiteral("Image found!"));
    const QSize box = form.PreviewImage->size();
    // 7/10 of a 5-pixel width is 3.5, which falls in column 3, and 6/10 of 3 rows is 1.8, which
    // falls in row 1. Point (2,2) maps to pixel (0,0) whenever the box is over 10 pixels wide and
    // over 6 high.
    const QPoint at(box.width() * 7 / 10, box.height() * 6 / 10); // pixel (3, 1)
    const QPoint elsewhere(2, 2);                                 // pixel (0, 0)

    // Without Pick a press does nothing.
    QTest::mouseClick(form.PreviewImage, Qt::LeftButton, {}, at);
    // The field still shows the starting white.
    EXPECT_EQ(form.HexColorEdit->text(), QStringLiteral("#FFFFFF"));

    QTest::mouseClick(form.Button2, Qt::LeftButton);
    EXPECT_TRUE(form.PickMode);
    EXPECT_EQ(form.PreviewImage->cursor().shape(), Qt::CrossCursor);
    QTest::mouseClick(form.PreviewImage, Qt::LeftButton, {}, at);
    const QColor picked = picture.pixelColor(3, 1);
    // QColor::name() gives lower-case hex, and the field shows upper case.
    EXPECT_EQ(form.HexColorEdit->text(), picked.name().toUpper());
    EXPECT_EQ(form.TransparentColor(), picked);
    EXPECT_FALSE(form.PickMode);
    // Clearing WA_SetCursor shows that the widget's own cross cursor was removed, not just
    // replaced.
    EXPECT_FALSE(form.PreviewImage->testAttribute(Qt::WA_SetCursor));
    // The picked colour is now a hole in the preview; its neighbours are not.
    EXPECT_EQ(shownAt(form, at), QColor(Qt::red));
    EXPECT_EQ(shownAt(form, elsewhere), picture.pixelColor(0, 0));

    // Pick mode ended after one pick, so this second press must leave the colour unchanged.
    QTest::mouseClick(form.PreviewImage, Qt::LeftButton, {}, elsewhere);
    EXPECT_EQ(form.HexColorEdit->text(), picked.name().toUpper());
}

TEST_F(NewSkinTest, FieldsStayFromOneUseToTheNext)
{
    savePicture(QStringLiteral("Blue.bmp"), patternPicture(2, 2));
    TNewSkinForm form(skins());
    // The same form object is run twice, so the second run sees whatever the first left in its
    // fields.
    EXPECT_EQ(runModal(form,
                       [&] {
                           retype(form.SkinNameEdit, QStringLiteral("Blue"));
                           QTest::mouseClick(form.Button5, Qt::LeftButton);
                           QTest::mouseClick(form.Button4, Qt::LeftButton);
                       }),
              QDialog::Accepted);
    EXPECT_EQ(runModal(form,
                       [&] {
                           EXPECT_EQ(form.SkinNameEdit->text(), QStringLiteral("Blue"));
                           EXPECT_EQ(form.ImageNameEdit->text(), QStringLiteral("Blue.bmp"));
                           EXPECT_EQ(form.Status->text(), QStringLiteral("Image found!"));
                           EXPECT_EQ(form.HexColorEdit->text(), QStringLiteral("None"));
                           EXPECT_EQ(form.TransparentColor(), buttonFace(form));
                           QTest::mouseClick(form.Button3, Qt::LeftButton);
                       }),
              QDialog::Rejected);
}

} // namespace
