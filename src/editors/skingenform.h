// The skin generator: an editor for a skin's settings file. It shows the
// skin's picture with an outline for every element, and moves and sizes the
// chosen element with the mouse or number fields; fonts, alignment,
// visibility and the skin's colours are set beside it. Every change is
// written to the ".ssk" at once.
#pragma once

#include "platform/profile.h"
#include "skins/skinformat.h"

#include <QDateTime>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPushButton;
class QAction;
class QSpinBox;
class QStatusBar;
class TNewSkinForm;

// A picture drawn one to one at the top left, reporting the mouse in its
// own coordinates (the preview and the magnifier).
class TSkinCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit TSkinCanvas(QWidget* parent = nullptr);
    void setPicture(const QImage& picture, bool stretched);
    const QImage& picture() const { return m_picture; }

    std::function<void(Qt::MouseButton, int, int)> OnMouseDown;
    std::function<void(int, int)> OnMouseMove;
    std::function<void(Qt::MouseButton, int, int)> OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_picture;
    bool m_stretched = false;
};

class TSkinGenForm : public QWidget
{
    Q_OBJECT
public:
    TSkinGenForm(QString skinsFolder, TNewSkinForm* wizard, QWidget* parent = nullptr);

    // From the main window: the control carrying a tag, and its colours.
    std::function<QWidget*(int)> FindComponentByTag;
    std::function<vimbo::SkinColors()> CurrentSkinColors;
    // What a write to the edited skin changed, from least to most to put on again.
    enum class SkinChange {
        Elements, // element sections: places, fonts, alignment, visibility
        Colours,  // the colours that paint the window (not its outline)
        Whole,    // the transparent colour or the picture: the outline too
    };
    // After every write to the edited skin: its file, and what changed.
    std::function<void(const QString& file, SkinChange change)> SkinWritten;

    QMenuBar* MainMenu;
    QAction* NewSkin1;
    QAction* LoadSkin1;
    TSkinCanvas* Image;
    TSkinCanvas* EnlargedImage;
    QListWidget* ObjectList;
    QSpinBox *ObjectLeft, *ObjectTop, *ObjectWidth, *ObjectHeight;
    QCheckBox* VisibleCheckBox;
    QComboBox* FontList;
    QSpinBox* FontSize;
    QComboBox* HAlignList;
    QComboBox* VAlignList;
    QComboBox* ColorList;
    QLineEdit* HexColorEdit;
    QFrame* ColorPanel;
    QPushButton* SelectColorBtn; // "Pick"
    QStatusBar* StatusBar1;

    bool MoveMode = false, SizeMode = false, PickMode = false;
    struct Box
    {
        int left = 0, top = 0, width = 0, height = 0;
    } DragRect;

    // The skin being edited, or "" for none.
    QString EditedSkinPath() const { return m_skin ? m_skin->path() : QString(); }

    void LoadSkin();
    void NewSkin1Click();
    // Starts editing `file` (what Load Skin does once a file is chosen).
    void EditSkin(const QString& file);
    void ObjectListClick();
    void SaveNewVals();
    void ImageMouseDown(Qt::MouseButton button, int x, int y);
    void ImageMouseMove(int x, int y);
    void ImageMouseUp(Qt::MouseButton button, int x, int y);
    void ColorListChange();
    void HexColorEditChange();
    void SelectColor();
    void PickColor();
    void RedrawPreview();

    // The tag of an element's caption, 0 for any other text.
    static int ElementTagFor(const QString& caption);
    // The font list's names: each family once, without the "[Foundry]" that
    // the font database adds where several foundries make one family.
    static QStringList FontFamilies(const QStringList& listed);
    // `name` without such a foundry suffix.
    static QString FamilyOf(const QString& name);
    // A colour role's colour as the skin gives it, else the main window's
    // (black for "Transparent"); nothing when the skin says "None".
    std::optional<vimbo::SkinRgb> SkinColorFor(const QString& role) const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startEditing();
    void enableElementControls(bool on);
    // The list and the colour controls: on while a skin is edited.
    void enableSkinControls(bool on);
    bool write(const QString& section, const QList<std::pair<QString, QString>>& values,
               SkinChange change);
    // Reads the edited file anew, so that what is shown and written back is
    // what the file holds now. A file gone since it was last read is offered
    // back whole when `ask`; false when the user leaves it gone, which ends
    // the editing. Without `ask` the copy last read stays.
    bool reread(bool ask);
    bool offerWriteBack();
    // The selected element's nine keys as the fields show them.
    QList<std::pair<QString, QString>> elementFields() const;
    // The nine keys of `section` in the file as last read, as the fields would show them.
    QList<std::pair<QString, QString>> elementInFile(const QString& section) const;
    // Fills the fields from `section` of the file as last read.
    void loadElement(const QString& section);
    // Back to editing nothing, as at each showing.
    void stopEditing();
    void setSwatch(const QColor& color);
    // Puts a chosen colour into the field and writes it, also when the field
    // already reads so (the key may not hold it yet).
    void setColorText(const QString& text);
    // The picture named by the skin, read again only when the file changed.
    std::optional<QImage> skinPicture();

    QString m_folder;
    TNewSkinForm* m_wizard;
    std::optional<vimbo::ProfileFile> m_skin;
    QByteArray m_skinBytes; // the file as last read, to write back if it goes
    bool m_loading = false; // controls being filled: no writes
    QList<std::pair<QString, QString>> m_shownElement; // elementFields() as last filled
    bool m_reporting = false;                          // a message is up: no second one behind it
    QString m_pictureFile;
    QDateTime m_pictureModified;
    qint64 m_pictureSize = -1;
    QImage m_picture;
};
