/*
 * Edits a skin file on screen: each element's box, visibility, font and alignment, and the skin's
 * colours, all over a preview of its background picture. TSkinCanvas only draws an image and
 * passes mouse events to TSkinGenForm's handlers. A skin is opened from the file dialog or created
 * through the new-skin wizard, and every change is written to the file at once. Each write first
 * rereads the file, so that another program's edits are kept. m_skinBytes holds the file as last
 * read, so that a deleted skin can be written back whole. m_loading blocks the write handlers
 * while the code itself fills the controls, and m_reporting keeps error messages from stacking.
 */
#include "skingenform.h"

#include "editors/newskinform.h"
#include "platform/errors.h"
#include "platform/savefile.h"
#include "skins/skinbitmap.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

using namespace vimbo;

namespace {

// The section holding the skin's colours, keyed by the ColorList item texts; read by SkinColorFor
// and written by the hex field and the wizard.
const QString kColors = QStringLiteral("Colors");
// Written as they stand into HAlign keys; their order matches alignIndex's results 0, 1 and 2.
const QStringList kHAlign = {QStringLiteral("Left"), QStringLiteral("Center"),
                             QStringLiteral("Right")};
// Written as they stand into VAlign keys; "Under" is the bottom item, index 2 in alignIndex.
const QStringList kVAlign = {QStringLiteral("Top"), QStringLiteral("Middle"),
                             QStringLiteral("Under")};

// The list item a stored alignment word stands for: the word itself, or the
// item nearest in meaning for words other editors write.
int alignIndex(const QString& word, bool horizontal)
{
    // Case and surrounding spaces are ignored: " Bottom" gives 2 vertically, while "bottom" given
    // horizontally falls through to 0 (Left).
    const QString w = word.trimmed().toLower();
    if (horizontal) {
        if (w == QLatin1String("center") || w == QLatin1String("centre") ||
            w == QLatin1String("middle"))
            return 1;
        // Any other word, the empty string included, gives the first item: Left, or Top below.
        return w == QLatin1String("right") ? 2 : 0;
    }
    if (w == QLatin1String("middle") || w == QLatin1String("center") ||
        w == QLatin1String("centre"))
        return 1;
    return (w == QLatin1String("under") || w == QLatin1String("bottom")) ? 2 : 0;
}

// An outline from (x1, y1) to (x2, y2), the right and bottom edges outside
// it, as element boxes are measured; an empty box draws nothing.
void outline(QPainter& p, qint64 x1, qint64 y1, qint64 x2, qint64 y2)
{
    // Coordinates are kept within ±40000 so that int arithmetic and r - l cannot overflow, even
    // for boxes summed in qint64 from file values near INT_MAX.
    const auto clampXY = [](qint64 v) { return int(std::clamp<qint64>(v, -40000, 40000)); };
    const int l = clampXY(std::min(x1, x2)), r = clampXY(std::max(x1, x2));
    const int t = clampXY(std::min(y1, y2)), b = clampXY(std::max(y1, y2));
    // Ends may come in either order: (10, 0) to (4, 5) outlines columns 4 to 9. A zero width or
    // height draws nothing.
    if (r == l || b == t)
        return;
    // drawRect's outline spans l to l + w, so w = r - l - 1 covers columns l to r - 1: a box from
    // 0 to 10 outlines columns 0 through 9.
    p.drawRect(l, t, r - l - 1, b - t - 1);
}

// A number field that takes any integer typed and brings it into its range,
// where a plain spin box would throw the typed value away.
class TClampingSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;

protected:
    // Any text that parses as a 64-bit integer is Acceptable, even outside the range, so that
    // valueFromText can clamp it. An empty field or a lone sign is Intermediate, so typing can go
    // on.
    QValidator::State validate(QString& text, int&) const override
    {
        const QString t = text.trimmed();
        if (t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("+"))
            return QValidator::Intermediate;
        bool ok = false;
        t.toLongLong(&ok);
        return ok ? QValidator::Acceptable : QValidator::Invalid;
    }
    int valueFromText(const QString& text) const override
    {
        bool ok = false;
        const qint64 v = text.trimmed().toLongLong(&ok);
        // Out-of-range input is clamped, not refused: 100 typed into the size field (7 to 72)
        // becomes 72. Unparsable text keeps the current value.
        return ok ? int(std::clamp<qint64>(v, minimum(), maximum())) : value();
    }
};

// Every number field on the form comes from here, with the range it clamps to.
QSpinBox* numberField(QWidget* parent, int lowest, int highest)
{
    auto* field = new TClampingSpinBox(parent);
    field->setRange(lowest, highest);
    // Without this, valueChanged would fire for each digit and SaveNewVals would write every
    // partial number to the file.
    field->setKeyboardTracking(false); // a value is written once it is typed, not per digit
    return field;
}

} // namespace

// Move events then arrive with no button held, so ImageMouseMove can keep the magnifier under the
// pointer.
TSkinCanvas::TSkinCanvas(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
}

// stretched fills the whole widget, as the magnifier needs; otherwise the picture is drawn at its
// own size from the top-left corner.
void TSkinCanvas::setPicture(const QImage& picture, bool stretched)
{
    m_picture = picture;
    m_stretched = stretched;
    update();
}

void TSkinCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_stretched)
        p.drawImage(rect(), m_picture);
    else
        p.drawImage(0, 0, m_picture);
}

// Passes the button and widget-relative coordinates on; with no callback set, the press is
// ignored.
void TSkinCanvas::mousePressEvent(QMouseEvent* event)
{
    if (OnMouseDown)
        OnMouseDown(event->button(), event->position().toPoint().x(),
                    event->position().toPoint().y());
}

void TSkinCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove)
        OnMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
}

void TSkinCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (OnMouseUp)
        OnMouseUp(event->button(), event->position().toPoint().x(),
                  event->position().toPoint().y());
}

// wizard may be null; NewSkin1Click then does nothing. The window starts with no skin and every
// editing control disabled.
TSkinGenForm::TSkinGenForm(QString skinsFolder, TNewSkinForm* wizard, QWidget* parent)
    : QWidget(parent, Qt::Window), m_folder(std::move(skinsFolder)), m_wizard(wizard)
{
    setWindowTitle(QStringLiteral("Skin Generator"));
    setMinimumSize(600, 450);

    MainMenu = new QMenuBar(this);
    QMenu* file = MainMenu->addMenu(QStringLiteral("File"));
    NewSkin1 = file->addAction(QStringLiteral("New Skin..."));
    LoadSkin1 = file->addAction(QStringLiteral("Load Skin..."));
    connect(NewSkin1, &QAction::triggered, this, &TSkinGenForm::NewSkin1Click);
    connect(LoadSkin1, &QAction::triggered, this, &TSkinGenForm::LoadSkin);

    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    Image = new TSkinCanvas(panel);
    // The filter sees Image's resizes, and redraws the preview so that it fills the panel.
    Image->installEventFilter(this);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->addWidget(Image);
    auto* help = new QLabel(
        QStringLiteral("Press your left mouse button on the above image to move an selected "
                       "object, or press your right mouse button to resize an object..."),
        this);
    help->setWordWrap(true);

    ObjectList = new QListWidget(this);
    // The captions in the list's order.
    std::array<const SkinElementInfo*, 26> byPosition{};
    // listPosition counts from 1, so an element with position 1 lands in slot 0 and becomes the
    // first row.
    for (const SkinElementInfo& e : skinElements())
        byPosition[size_t(e.listPosition - 1)] = &e;
    for (const SkinElementInfo* e : byPosition)
        ObjectList->addItem(QLatin1String(e->generatorCaption));
    // The box fields take any int, so an element may lie off the picture or at negative
    // coordinates.
    ObjectLeft = numberField(this, INT_MIN, INT_MAX);
    ObjectTop = numberField(this, INT_MIN, INT_MAX);
    ObjectWidth = numberField(this, INT_MIN, INT_MAX);
    ObjectHeight = numberField(this, INT_MIN, INT_MAX);
    VisibleCheckBox = new QCheckBox(QStringLiteral("Object Visible"), this);
    FontList = new QComboBox(this);
    FontList->setEditable(true);
    // Only family names, each once; FamilyOf strips foundry suffixes such as " [UKWN]".
    FontList->addItems(FontFamilies(QFontDatabase::families()));
    FontSize = numberField(this, 7, 72);
    HAlignList = new QComboBox(this);
    HAlignList->addItems(kHAlign);
    VAlignList = new QComboBox(this);
    VAlignList->addItems(kVAlign);
    ColorList = new QComboBox(this);
    // These texts are also the key names in the Colors section; SkinColorFor and
    // HexColorEditChange use the current text directly as the key.
    ColorList->addItems(
        {"Transparent", "Background", "Border", "Unactive", "Active", "Text", "Clicked", "Over"});
    HexColorEdit = new QLineEdit(this);
    ColorPanel = new QFrame(this);
    ColorPanel->setFrameShape(QFrame::Box);
    ColorPanel->setFixedSize(24, 20);
    ColorPanel->setAutoFillBackground(true);
    // The filter turns a press on the swatch into the colour dialog, but only while the hex field
    // is enabled.
    ColorPanel->installEventFilter(this);
    SelectColorBtn = new QPushButton(QStringLiteral("Pick"), this);
    EnlargedImage = new TSkinCanvas(this);
    // With this size the magnifier shows a 40 by 28 pixel patch around the pointer: a = (125 / 3)
    // / 2 = 20 and b = (85 / 3) / 2 = 14.
    EnlargedImage->setFixedSize(125, 85);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->showMessage(QStringLiteral("*** changes take effect immediately! ***"));

    auto* box = new QGridLayout;
    const std::pair<const char*, QSpinBox*> numbers[] = {{"Left:", ObjectLeft},
                                                         {"Top:", ObjectTop},
                                                         {"Witdth:", ObjectWidth},
                                                         {"Height: ", ObjectHeight}};
    for (int i = 0; i < 4; ++i) {
        // Two pairs per row: Left and Top fill row 0, and Width and Height row 1, each label in an
        // even column with its field just right of it.
        box->addWidget(new QLabel(QLatin1String(numbers[i].first), this), i / 2, (i % 2) * 2);
        box->addWidget(numbers[i].second, i / 2, (i % 2) * 2 + 1);
    }
    auto* form = new QFormLayout;
    form->addRow(VisibleCheckBox);
    form->addRow(QStringLiteral("Font:"), FontList);
    form->addRow(QStringLiteral("Size:"), FontSize);
    form->addRow(QStringLiteral("Horz. Align:"), HAlignList);
    form->addRow(QStringLiteral("Vert. Align:"), VAlignList);
    form->addRow(QStringLiteral("Color Type:"), ColorList);
    auto* hex = new QHBoxLayout;
    hex->addWidget(HexColorEdit);
    hex->addWidget(ColorPanel);
    hex->addWidget(SelectColorBtn);
    form->addRow(QStringLiteral("Hex Color:"), hex);
    auto* side = new QVBoxLayout;
    side->addWidget(ObjectList, 1);
    side->addLayout(box);
    side->addLayout(form);
    side->addWidget(EnlargedImage, 0, Qt::AlignHCenter);
    auto* left = new QVBoxLayout;
    left->addWidget(panel, 1);
    left->addWidget(help);
    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(MainMenu);
    layout->addLayout(body, 1);
    layout->addWidget(StatusBar1);
    // Wide enough for a skin of the built-in one's size beside the controls.
    resize(900, 560);

    // Each confirmed change of an element control writes the element; the write handlers return
    // early while m_loading is set.
    for (QSpinBox* field : {ObjectLeft, ObjectTop, ObjectWidth, ObjectHeight, FontSize})
        connect(field, &QSpinBox::valueChanged, this, &TSkinGenForm::SaveNewVals);
    connect(VisibleCheckBox, &QCheckBox::toggled, this, &TSkinGenForm::SaveNewVals);
    connect(FontList, &QComboBox::currentTextChanged, this, &TSkinGenForm::SaveNewVals);
    connect(HAlignList, &QComboBox::currentIndexChanged, this, &TSkinGenForm::SaveNewVals);
    connect(VAlignList, &QComboBox::currentIndexChanged, this, &TSkinGenForm::SaveNewVals);
    connect(ObjectList, &QListWidget::itemSelectionChanged, this, &TSkinGenForm::ObjectListClick);
    connect(ColorList, &QComboBox::currentIndexChanged, this, &TSkinGenForm::ColorListChange);
    connect(HexColorEdit, &QLineEdit::textChanged, this, &TSkinGenForm::HexColorEditChange);
    connect(SelectColorBtn, &QPushButton::clicked, this, &TSkinGenForm::PickColor);
    // Both canvases feed the same handlers with their own widget coordinates.
    for (TSkinCanvas* canvas : {Image, EnlargedImage}) {
        canvas->OnMouseDown = [this](Qt::MouseButton b, int x, int y) { ImageMouseDown(b, x, y); };
        canvas->OnMouseMove = [this](int x, int y) { ImageMouseMove(x, y); };
        canvas->OnMouseUp = [this](Qt::MouseButton b, int x, int y) { ImageMouseUp(b, x, y); };
    }

    // Window creation: the first item of each fixed list.
    m_loading = true;
    // These index changes would otherwise reach ColorListChange and SaveNewVals; m_loading makes
    // both return at once.
    ColorList->setCurrentIndex(0);
    HAlignList->setCurrentIndex(0);
    VAlignList->setCurrentIndex(0);
    m_loading = false;
    enableElementControls(false);
    enableSkinControls(false);
}

// "C059 [UKWN]" gives "C059"; a name with no bracketed suffix, or a bracket not at the end, is
// returned trimmed but otherwise as it is.
QString TSkinGenForm::FamilyOf(const QString& name)
{
    // "C059 [UKWN]": the family, then its foundry in brackets.
    const QString trimmed = name.trimmed();
    const qsizetype open = trimmed.lastIndexOf(QLatin1String(" ["));
    if (open > 0 && trimmed.endsWith(']'))
        return trimmed.left(open).trimmed();
    return trimmed;
}

// The first spelling seen wins: "Sans [A]" followed by "sans [B]" yields "Sans" alone. Names left
// empty after FamilyOf are dropped.
QStringList TSkinGenForm::FontFamilies(const QStringList& listed)
{
    QStringList families;
    QSet<QString> seen; // font look-ups ignore case, so the list does too
    for (const QString& name : listed) {
        const QString family = FamilyOf(name);
        if (!family.isEmpty() && !seen.contains(family.toLower())) {
            seen.insert(family.toLower());
            families.append(family);
        }
    }
    return families;
}

// Matches the exact caption text; an unknown caption gives 0.
int TSkinGenForm::ElementTagFor(const QString& caption)
{
    for (const SkinElementInfo& e : skinElements()) {
        if (caption == QLatin1String(e.generatorCaption))
            return e.tag;
    }
    return 0;
}

// The per-element controls, enabled only while a list item is selected and loaded.
void TSkinGenForm::enableElementControls(bool on)
{
    for (QWidget* w : {static_cast<QWidget*>(ObjectLeft), static_cast<QWidget*>(ObjectTop),
                       static_cast<QWidget*>(ObjectWidth), static_cast<QWidget*>(ObjectHeight),
                       static_cast<QWidget*>(VisibleCheckBox), static_cast<QWidget*>(FontList),
                       static_cast<QWidget*>(FontSize), static_cast<QWidget*>(HAlignList),
                       static_cast<QWidget*>(VAlignList)})
        w->setEnabled(on);
}

// The skin-wide controls, enabled while a skin is open.
void TSkinGenForm::enableSkinControls(bool on)
{
    for (QWidget* w : {static_cast<QWidget*>(ObjectList), static_cast<QWidget*>(ColorList),
                       static_cast<QWidget*>(HexColorEdit), static_cast<QWidget*>(SelectColorBtn)})
        w->setEnabled(on);
}

void TSkinGenForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only a show made by the program, not a restore from the window system, resets the form.
    if (event->spontaneous())
        return; // shown again after a minimise: the same editing goes on
    // Every showing starts with no skin.
    stopEditing();
    // The window is centred on the primary screen's free area; with no screen it stays where it
    // is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The widgets are reset only if a skin was open, but the state always is. Afterwards m_skin is
// empty, which every handler checks first.
void TSkinGenForm::stopEditing()
{
    if (m_skin) {
        m_loading = true;
        // Cleared under m_loading so that the selection change does not load an element.
        ObjectList->clearSelection();
        ObjectList->setCurrentItem(nullptr);
        m_loading = false;
        Image->setPicture({}, false);
        enableElementControls(false);
        enableSkinControls(false);
    }
    m_skin.reset();
    m_skinBytes.clear();
    MoveMode = SizeMode = PickMode = false;
    Image->unsetCursor();
}

void TSkinGenForm::resizeEvent(QResizeEvent* event)
{
    // The preview follows its own resize (the event filter): once per resize.
    QWidget::resizeEvent(event);
}

bool TSkinGenForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only while a skin is open; with none, the preview stays empty.
    if (watched == Image && event->type() == QEvent::Resize && m_skin)
        RedrawPreview(); // the preview is as large as its panel
    if (watched == ColorPanel && event->type() == QEvent::MouseButtonPress &&
        HexColorEdit->isEnabled())
        SelectColor();
    // The event still goes on to the watched widget, so the resize and the press are handled as
    // usual.
    return QWidget::eventFilter(watched, event);
}

void TSkinGenForm::LoadSkin()
{
    QFileDialog dialog(this, QStringLiteral("Load Skin"), m_folder);
    dialog.setNameFilter(QStringLiteral("Vimbo Skin (*.ssk)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Lets the filter match "NAME.SSK" as well as "name.ssk".
    dialog.setFilter(dialog.filter() &
                     ~QDir::CaseSensitive); // "NAME.SSK" too, as the Skins menu lists it
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    EditSkin(dialog.selectedFiles().constFirst());
}

void TSkinGenForm::EditSkin(const QString& file)
{
    // The object is rebuilt for the new path; reread(false) then copies its bytes, and an
    // unreadable file leaves no message.
    m_skin.emplace(file);
    reread(false);
    startEditing();
}

void TSkinGenForm::startEditing()
{
    // A skin loaded over another starts with nothing selected: the old
    // selection's values belong to the other file.
    m_loading = true;
    // Cleared under m_loading so that ObjectListClick does not load a section of the new file
    // before the controls are reset.
    ObjectList->clearSelection();
    ObjectList->setCurrentItem(nullptr);
    m_loading = false;
    enableElementControls(false);
    MoveMode = SizeMode = PickMode = false;
    Image->unsetCursor();
    RedrawPreview();
    enableSkinControls(true);
    // Fills the hex field and swatch with the first colour role's value from this skin.
    ColorListChange();
}

void TSkinGenForm::NewSkin1Click()
{
    // The wizard only gathers input; cancelling it, or having no wizard, leaves the current skin
    // open.
    if (!m_wizard || m_wizard->exec() != QDialog::Accepted)
        return;
    const QString name = m_wizard->SkinNameEdit->text();
    // Only an empty name, '/' and NUL are refused; any other character goes into the file name.
    if (name.isEmpty() || name.contains('/') || name.contains(QChar(0))) {
        showErrorMessage(
            this,
            QStringLiteral("A skin's name cannot be empty or hold \"/\": \"%1\" was not used.")
                .arg(name));
        return;
    }
    // A skin of that name is edited in place: its other keys stay.
    m_skin.emplace(m_folder + name + QStringLiteral(".ssk"));
    // Copies the bytes of an existing file of that name; for a new one the file is made by the
    // first write below.
    reread(false);
    // "None" is stored as that word, which SkinColorFor reads as no transparent colour; otherwise
    // the wizard's colour in the skins' integer form.
    const QString transparent = m_wizard->HexColorEdit->text() == QLatin1String("None")
                                    ? QStringLiteral("None")
                                    : QString::number(m_wizard->TransparentRgb());
    // Transparent is written only if the picture name was; both count as whole-skin changes.
    if (write(QStringLiteral("Images"), {{QStringLiteral("Main"), m_wizard->ImageNameEdit->text()}},
              SkinChange::Whole))
        write(kColors, {{QStringLiteral("Transparent"), transparent}}, SkinChange::Whole);
    // A failed write can end editing (offerWriteBack calls stopEditing), so m_skin is checked
    // before editing starts.
    if (m_skin)
        startEditing();
}

bool TSkinGenForm::reread(bool ask)
{
    // Returns false only when ask is set and either the file exists but cannot be read, or it is
    // gone and the write-back was refused or failed. Each success rebuilds the skin object on the
    // same path.
    const QString file = m_skin->path();
    QFile bytes(file);
    if (bytes.open(QIODevice::ReadOnly)) {
        m_skinBytes = bytes.readAll();
        m_skin.emplace(file);
        return true;
    }
    if (!m_skin->exists()) {
        m_skin.emplace(file); // never there yet: a new skin, made by its first write
        return true;
    }
    // Without ask, an unreadable file is passed over silently and m_skinBytes keeps the last copy
    // read.
    if (!ask)
        return true;              // the copy last read stays
    if (!QFileInfo::exists(file)) // not merely unreadable: gone
        return offerWriteBack();
    // The drag ends here because the message box takes the mouse release that would have ended it.
    MoveMode = SizeMode = false;
    // Redraws during a message box's event loop can reread again; the flag keeps them from opening
    // a second box.
    if (!m_reporting) {
        m_reporting = true;
        showErrorMessage(this, QStringLiteral("The skin file \"%1\" cannot be read: %2")
                                   .arg(QDir::toNativeSeparators(file), bytes.errorString()));
        m_reporting = false;
    }
    return false;
}

// Returns true only when the copy last read was written back; otherwise editing stops and m_skin
// is empty, so callers check it.
bool TSkinGenForm::offerWriteBack()
{
    // Writing only the section being changed would leave a skin of one
    // element, the rest collapsed at the window's corner: it is the whole
    // skin as last read, or nothing.
    const QString file = m_skin->path();
    MoveMode = SizeMode = false;
    if (m_reporting)
        return false;
    m_reporting = true;
    const bool back = askConfirmation(
        this, QStringLiteral("The skin file \"%1\" is gone: it was deleted or moved while "
                             "it was edited.\nWrite the whole skin back, as it was last "
                             "read?")
                  .arg(QDir::toNativeSeparators(file)));
    bool written = false;
    if (back) {
        // m_skinBytes, as refreshed by the last successful read, goes back unchanged; an error
        // text means nothing was saved.
        const auto error = saveWhole(file, m_skinBytes);
        written = !error;
        if (error)
            showErrorMessage(this,
                             QStringLiteral("The skin file \"%1\" could not be written back: %2")
                                 .arg(QDir::toNativeSeparators(file), *error));
    }
    m_reporting = false;
    if (!written) {
        stopEditing();
        return false;
    }
    m_skin.emplace(file);
    return true;
}

// Rereads with ask before writing, so an unreadable or vanished file stops the write. After a
// success it refreshes the kept copy and reports the path and change kind to SkinWritten, if set.
bool TSkinGenForm::write(const QString& section, const QList<std::pair<QString, QString>>& values,
                         SkinChange change)
{
    // Read anew: what another program changed in the file since is kept.
    if (!m_skin || !reread(true))
        return false;
    // All of the values go into the one section; a failure is reported once and leaves m_skinBytes
    // as read before the write.
    if (!m_skin->writeStrings(section, values)) {
        if (!m_reporting) {
            m_reporting = true;
            showErrorMessage(
                this, QStringLiteral(
                          "The skin file \"%1\" could not be written; the change was not saved.")
                          .arg(QDir::toNativeSeparators(m_skin->path())));
            m_reporting = false;
        }
        return false;
    }
    reread(false); // the copy to write back, should the file go, holds this change
    if (SkinWritten)
        SkinWritten(m_skin->path(), change);
    return true;
}

// Runs on selection changes; the guard skips them while the code itself clears the list.
void TSkinGenForm::ObjectListClick()
{
    if (!m_skin || m_loading)
        return;
    const QListWidgetItem* item = ObjectList->currentItem();
    if (!item || !item->isSelected())
        return;
    // The fields show what the file holds now, not what it held at our last write.
    if (!reread(true))
        return;
    // The section is the tag in decimal: tag 12 reads the keys of section "12".
    loadElement(QString::number(ElementTagFor(item->text())));
    RedrawPreview();
    enableElementControls(true);
}

// Skipped during a drag: ImageMouseUp sets the fields itself and then calls this once.
void TSkinGenForm::SaveNewVals()
{
    if (m_loading || !m_skin || MoveMode || SizeMode)
        return;
    const QListWidgetItem* item = ObjectList->currentItem();
    if (!item || !item->isSelected())
        return;
    const QString section = QString::number(ElementTagFor(item->text()));
    // The element is written whole, but a key the user left alone takes the
    // file's value as it is now: another program's edit of it, made while
    // the element was shown, is kept rather than undone from the fields.
    const QList<std::pair<QString, QString>> shown = elementFields();
    if (!reread(true))
        return;
    QList<std::pair<QString, QString>> values = elementInFile(section);
    // A key is taken from the fields only if it differs from what loadElement showed. If X was
    // shown as 10 and typed as 20 while another program changed Y from 5 to 7, the file gets X=20
    // and Y=7.
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (shown[i] != m_shownElement.value(i))
            values[i] = shown[i];
    }
    // After a write the fields show the file's values, and the new baseline is recorded; the
    // preview is redrawn either way.
    if (write(section, values, SkinChange::Elements))
        loadElement(section); // the fields show the file as it is now
    RedrawPreview();
}

// The controls' values as they would be written; a font with a foundry suffix is written as its
// bare family.
QList<std::pair<QString, QString>> TSkinGenForm::elementFields() const
{
    return {{QStringLiteral("X"), QString::number(ObjectLeft->value())},
            {QStringLiteral("Y"), QString::number(ObjectTop->value())},
            {QStringLiteral("W"), QString::number(ObjectWidth->value())},
            {QStringLiteral("H"), QString::number(ObjectHeight->value())},
            {QStringLiteral("Visible"),
             VisibleCheckBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("FontName"), FamilyOf(FontList->currentText())},
            {QStringLiteral("FontSize"), QString::number(FontSize->value())},
            {QStringLiteral("HAlign"), HAlignList->currentText()},
            {QStringLiteral("VAlign"), VAlignList->currentText()}};
}

// File values normalised into what the controls can show, so that they compare equal to
// elementFields. A FontSize of 100 becomes "72", any non-zero Visible becomes "1", and "bottom"
// becomes "Under". Missing keys take the fallbacks shown: 0, visible, "Verdana", size 8, Left and
// Top.
QList<std::pair<QString, QString>> TSkinGenForm::elementInFile(const QString& section) const
{
    const auto number = [&](const QString& key, int fallback, const QSpinBox* field) {
        return QString::number(std::clamp(m_skin->readInteger(section, key, fallback),
                                          field->minimum(), field->maximum()));
    };
    return {{QStringLiteral("X"), number(QStringLiteral("X"), 0, ObjectLeft)},
            {QStringLiteral("Y"), number(QStringLiteral("Y"), 0, ObjectTop)},
            {QStringLiteral("W"), number(QStringLiteral("W"), 0, ObjectWidth)},
            {QStringLiteral("H"), number(QStringLiteral("H"), 0, ObjectHeight)},
            {QStringLiteral("Visible"),
             m_skin->readInteger(section, QStringLiteral("Visible"), 1) != 0 ? QStringLiteral("1")
                                                                             : QStringLiteral("0")},
            {QStringLiteral("FontName"),
             FamilyOf(m_skin->readString(section, QStringLiteral("FontName"),
                                         QStringLiteral("Verdana")))},
            {QStringLiteral("FontSize"), number(QStringLiteral("FontSize"), 8, FontSize)},
            {QStringLiteral("HAlign"),
             HAlignList->itemText(
                 alignIndex(m_skin->readString(section, QStringLiteral("HAlign")), true))},
            {QStringLiteral("VAlign"),
             VAlignList->itemText(
                 alignIndex(m_skin->readString(section, QStringLiteral("VAlign")), false))}};
}

void TSkinGenForm::loadElement(const QString& section)
{
    // Loaded into the controls; nothing is written. A field is set only when
    // the file differs from it, so that one being typed in keeps its cursor.
    const auto set = [](QSpinBox* field, int value) {
        if (field->value() != value)
            field->setValue(value);
    };
    // The keys as elementInFile() reads them, in elementFields()'s order.
    const QList<std::pair<QString, QString>> inFile = elementInFile(section);
    // Reads the value at a key's index in inFile: 0 is X and 6 is FontSize.
    const auto number = [&](qsizetype key) { return inFile[key].second.toInt(); };
    // While set, the valueChanged and toggled signals raised here write nothing.
    m_loading = true;
    set(ObjectLeft, number(0));
    set(ObjectTop, number(1));
    set(ObjectWidth, number(2));
    set(ObjectHeight, number(3));
    VisibleCheckBox->setChecked(inFile[4].second == QLatin1String("1"));
    // The name as the skin has it (an old foundry name is shown, and written
    // as its family only when changed).
    const QString font =
        m_skin->readString(section, QStringLiteral("FontName"), QStringLiteral("Verdana"));
    // The font is replaced only when its family differs: a field showing "Arial" is kept when the
    // file holds "Arial [Mono]".
    if (FamilyOf(FontList->currentText()) != inFile[5].second)
        FontList->setCurrentText(font);
    set(FontSize, number(6));
    // The lists are not editable, so setting the text selects the matching item; elementInFile
    // only yields item texts.
    HAlignList->setCurrentText(inFile[7].second);
    VAlignList->setCurrentText(inFile[8].second);
    m_loading = false;
    // Recorded after the fields are filled: this is the baseline that SaveNewVals compares with to
    // find the user's edits.
    m_shownElement = elementFields();
}

std::optional<QImage> TSkinGenForm::skinPicture()
{
    // The picture named by Images/Main, looked up in the Skins folder with its case ignored.
    const QString file = findFileIgnoringCase(
        m_folder, m_skin->readString(QStringLiteral("Images"), QStringLiteral("Main")));
    const QFileInfo info(file);
    const auto report = [this](const QString& text) {
        if (m_reporting)
            return;
        m_reporting = true;
        showErrorMessage(this, text);
        m_reporting = false;
    };
    if (!info.isFile()) {
        // The message takes the release of a drag that began with it.
        MoveMode = SizeMode = false;
        report(QStringLiteral(
            "The background image that is specified in the skin file does not exists in your skin "
            "directory!\nIf you have downloaded the skin, please download it again..."));
        return std::nullopt;
    }
    // The decoded picture is cached and reloaded only when the path, modification time or size
    // changes.
    if (file != m_pictureFile || info.lastModified() != m_pictureModified ||
        info.size() != m_pictureSize) {
        try {
            m_picture = loadSkinBitmap(file);
        } catch (const std::exception& e) {
            // Cleared so that the next call tries the load again, rather than returning the old
            // picture.
            m_pictureFile.clear();
            MoveMode = SizeMode = false;
            report(QStringLiteral("The skin's picture \"%1\" cannot be shown: %2")
                       .arg(QDir::toNativeSeparators(file), QString::fromUtf8(e.what())));
            return std::nullopt;
        }
        m_pictureFile = file;
        m_pictureModified = info.lastModified();
        m_pictureSize = info.size();
    }
    return m_picture;
}

void TSkinGenForm::RedrawPreview()
{
    if (!m_skin)
        return;
    // Outlines as the file has them now; while dragging only the drag box is drawn.
    if (!MoveMode && !SizeMode)
        reread(false);
    const auto picture = skinPicture();
    if (!picture)
        return;
    // The canvas is always at least 1 by 1, white where the picture does not reach; the picture is
    // drawn unscaled at the top-left.
    QImage canvas(Image->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    p.drawImage(0, 0, *picture);
    p.setBrush(Qt::NoBrush);
    // During a drag only the green drag box is drawn, from the values kept in memory, with no file
    // read.
    if (MoveMode || SizeMode) {
        p.setPen(QColor(0x00, 0xFF, 0x00));
        outline(p, DragRect.left, DragRect.top, qint64(DragRect.left) + DragRect.width,
                qint64(DragRect.top) + DragRect.height);
    } else if (!PickMode) {
        const QListWidgetItem* item = ObjectList->currentItem();
        const int selected = item && item->isSelected() ? ElementTagFor(item->text()) : -1;
        // Tags 0 to 50 are drawn where FindComponentByTag reports a component. Hidden elements are
        // blue, the selected one green and the rest red; higher tags are drawn over lower ones.
        for (int tag = 0; tag <= 50; ++tag) {
            if (!FindComponentByTag || !FindComponentByTag(tag))
                continue;
            const QString section = QString::number(tag);
            if (m_skin->readInteger(section, QStringLiteral("Visible"), 1) == 0)
                p.setPen(QColor(0x00, 0x00, 0xFF));
            else
                p.setPen(tag == selected ? QColor(0x00, 0xFF, 0x00) : QColor(0xFF, 0x00, 0x00));
            // Added up in qint64 so that X near INT_MAX plus W cannot overflow; outline clamps the
            // result.
            const qint64 x = m_skin->readInteger(section, QStringLiteral("X"), 0);
            const qint64 y = m_skin->readInteger(section, QStringLiteral("Y"), 0);
            outline(p, x, y, x + m_skin->readInteger(section, QStringLiteral("W"), 0),
                    y + m_skin->readInteger(section, QStringLiteral("H"), 0));
        }
    }
    p.end();
    Image->setPicture(canvas, false);
}

void TSkinGenForm::ImageMouseDown(Qt::MouseButton button, int x, int y)
{
    // Applies only to a press that starts a drag or a pick; a second button during a drag changes
    // nothing.
    if (!m_skin || MoveMode || SizeMode)
        return; // a second button during a drag changes nothing
    // A number typed but not yet confirmed counts before the mouse takes over.
    for (QSpinBox* field : {ObjectLeft, ObjectTop, ObjectWidth, ObjectHeight})
        field->interpretText();
    // The drag starts from the box as the file has it now.
    const QListWidgetItem* item = ObjectList->currentItem();
    // The box is reloaded only if the file is readable; a failed reread keeps the fields as they
    // were.
    if (!PickMode && item && item->isSelected() && reread(true))
        loadElement(QString::number(ElementTagFor(item->text())));
    if (PickMode) {
        const QImage& shown = Image->picture();
        // The pixel comes from the shown canvas, so a press beyond the picture picks the white
        // fill; a press outside the canvas picks nothing but still ends pick mode.
        if (shown.valid(x, y))
            setColorText(ColorToHtml(fromQColor(shown.pixelColor(x, y))));
        PickMode = false;
        Image->unsetCursor();
        RedrawPreview();
    } else if (button == Qt::LeftButton) {
        // A move keeps the size and centres the box on the pointer: width 40 at x = 100 gives left
        // 80.
        MoveMode = true;
        DragRect.width = ObjectWidth->value();
        DragRect.height = ObjectHeight->value();
    } else if (button == Qt::RightButton) {
        // A resize keeps the top-left corner; the box's far corner follows the pointer.
        SizeMode = true;
        DragRect.left = ObjectLeft->value();
        DragRect.top = ObjectTop->value();
    }
    // The box jumps to the pointer at the press itself, and the magnifier updates.
    ImageMouseMove(x, y);
}

void TSkinGenForm::ImageMouseMove(int x, int y)
{
    // Differences are worked out in qint64 and clamped into int, so large coordinates cannot
    // overflow.
    const auto toInt = [](qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); };
    if (MoveMode) {
        DragRect.left = toInt(qint64(x) - DragRect.width / 2);
        DragRect.top = toInt(qint64(y) - DragRect.height / 2);
        RedrawPreview();
    } else if (SizeMode) {
        DragRect.width = toInt(qint64(x) - DragRect.left);
        // With left 30, a pointer at x = 20 gives width -10; outline orders the ends, so the box
        // is drawn from 20 to 30.
        DragRect.height = toInt(qint64(y) - DragRect.top);
        RedrawPreview();
    }
    // The magnifier: the preview around the pointer, about three times enlarged.
    const int a = (EnlargedImage->width() / 3) / 2;
    const int b = (EnlargedImage->height() / 3) / 2;
    // The 2a by 2b patch centred on the pointer is cut from the preview and stretched over the
    // whole magnifier.
    EnlargedImage->setPicture(Image->picture().copy(x - a, y - b, 2 * a, 2 * b), true);
}

// Ends a drag with whichever button comes up, then redraws from the file.
void TSkinGenForm::ImageMouseUp(Qt::MouseButton, int, int)
{
    if (!m_skin)
        return;
    if (MoveMode || SizeMode) {
        MoveMode = SizeMode = false;
        // The four fields take the new box; the element is written once, whole.
        m_loading = true;
        // Under m_loading these four setValue calls write nothing; SaveNewVals then writes them
        // once, because they differ from the baseline.
        ObjectLeft->setValue(DragRect.left);
        ObjectTop->setValue(DragRect.top);
        ObjectWidth->setValue(DragRect.width);
        ObjectHeight->setValue(DragRect.height);
        m_loading = false;
        SaveNewVals();
    }
    RedrawPreview();
}

// The colour a role has in the file, if its text parses as an integer. Otherwise it is the running
// skin's colour from CurrentSkinColors, or a default SkinColors when no callback is set. Only
// Transparent can be "None", which gives no value.
std::optional<SkinRgb> TSkinGenForm::SkinColorFor(const QString& role) const
{
    const QString text = m_skin ? m_skin->readString(kColors, role) : QString();
    // The word as the player reads it: exactly "None".
    if (role == QLatin1String("Transparent") && text == QLatin1String("None"))
        return std::nullopt;
    // Text that is empty or does not parse falls back to the window's colours below.
    if (!text.isEmpty()) {
        if (const auto value = ProfileFile::parseInteger(text))
            return SkinRgb(*value);
    }
    const SkinColors c = CurrentSkinColors ? CurrentSkinColors() : SkinColors{};
    const QHash<QString, SkinRgb> current = {{QStringLiteral("Background"), c.Background},
                                             {QStringLiteral("Border"), c.Border},
                                             {QStringLiteral("Unactive"), c.Unactive},
                                             {QStringLiteral("Active"), c.Active},
                                             {QStringLiteral("Text"), c.Text},
                                             {QStringLiteral("Clicked"), c.Clicked},
                                             {QStringLiteral("Over"), c.Over}};
    return current.value(role, 0); // "Transparent" has none of the window's: black
}

void TSkinGenForm::setSwatch(const QColor& color)
{
    QPalette palette = ColorPanel->palette();
    palette.setColor(QPalette::Window, color);
    ColorPanel->setPalette(palette);
}

// Runs on a role change and when a skin opens; the guard also blocks it when the file cannot be
// read.
void TSkinGenForm::ColorListChange()
{
    if (m_loading || !m_skin || !reread(true))
        return;
    // Shown only: a key holding "None", a word or nothing stays as it is
    // until the user changes the colour.
    const auto color = SkinColorFor(ColorList->currentText());
    m_loading = true;
    // Set under m_loading so that HexColorEditChange writes nothing back; any red error marking is
    // cleared.
    HexColorEdit->setText(color ? ColorToHtml(*color) : QStringLiteral("None"));
    HexColorEdit->setStyleSheet({});
    m_loading = false;
    // With no colour, the swatch takes the button face.
    setSwatch(color ? toQColor(*color) : ColorPanel->palette().color(QPalette::Button));
}

void TSkinGenForm::setColorText(const QString& text)
{
    // Setting the same text raises no textChanged, so the handler is called directly, so that
    // picking the colour already shown still writes it.
    if (HexColorEdit->text() == text)
        HexColorEditChange();
    else
        HexColorEdit->setText(text);
}

void TSkinGenForm::HexColorEditChange()
{
    if (m_loading || !m_skin)
        return;
    const QString text = HexColorEdit->text();
    // Only a complete seven-character text is tried: "#12AB3" waits silently, unmarked.
    if (text.size() != 7)
        return;
    SkinRgb rgb = 0;
    try {
        rgb = HtmlToColor(text);
    } catch (const std::exception&) {
        // Not a colour (yet): the field shows it, nothing is written.
        HexColorEdit->setStyleSheet(QStringLiteral("color: red"));
        return;
    }
    HexColorEdit->setStyleSheet({});
    setSwatch(toQColor(rgb));
    // The current role text is the key written in Colors.
    const QString role = ColorList->currentText();
    // The transparent colour cuts the window's outline; the others only paint.
    write(kColors, {{role, QString::number(rgb)}},
          role == QLatin1String("Transparent") ? SkinChange::Whole : SkinChange::Colours);
}

void TSkinGenForm::SelectColor()
{
    // The dialog opens on the swatch's current colour; a cancel changes nothing.
    QColorDialog dialog(ColorPanel->palette().color(QPalette::Window), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    setColorText(ColorToHtml(fromQColor(dialog.selectedColor())));
}

// The next press on either canvas picks the colour under it; the redraw removes the outlines
// first.
void TSkinGenForm::PickColor()
{
    Image->setCursor(Qt::CrossCursor);
    PickMode = true;
    RedrawPreview();
}
