#include "skinapplier.h"

#include "platform/errors.h"
#include "platform/profile.h"
#include "skins/skinbitmap.h"
#include "ui/coolform.h"
#include "ui/skincontrols.h"

#include <QFileInfo>
#include <QLabel>
#include <QTreeView>

#include <algorithm>
#include <utility>

namespace vimbo {

namespace {

struct ApplyingScope
{
    explicit ApplyingScope(int& count) : m_count(count) { ++m_count; }
    ~ApplyingScope() { --m_count; }
    int& m_count;
};

} // namespace

SkinApplier::SkinApplier(QString skinsFolder, QWidget& window, TCoolForm& maskedForm,
                         const QList<QWidget*>& components)
    : m_folder(std::move(skinsFolder)), m_window(window), m_maskedForm(maskedForm),
      m_components(components)
{
}

std::function<bool()> SkinApplier::isNewest(quint64 choice) const
{
    // Making a mask lets window events run, and with them the user may
    // choose another skin. That one is then put on whole, and the one it
    // interrupted stops where it was: the newer choice wins.
    return [this, choice] { return choice == m_choice; };
}

SkinApplier::Outcome SkinApplier::Apply(const QString& name)
{
    const QString bitmap = findSkinFile(m_folder, name, QStringLiteral("bmp"));
    const QString settings = findSkinFile(m_folder, name, QStringLiteral("ssk"));
    // A pipe or device of the name is no skin file (reading it would wait).
    if (!QFileInfo(bitmap).isFile() || !QFileInfo(settings).isFile())
        return Outcome::Missing;
    const ApplyingScope applying(m_applying);
    const ProfileFile skin(settings);
    // Read (and checked) before anything changes: a picture that cannot be
    // used leaves the window as it was.
    const QImage picture = loadSkinBitmap(bitmap);
    const quint64 choice = ++m_choice;
    const QImage pictureBefore = m_maskedForm.Picture();
    const std::optional<QRegion> regionBefore = m_maskedForm.Mask().Region();
    m_maskedForm.SetPicture(picture);

    const SkinColorSection colors = readSkinColors(skin, CurrentColors());
    const QString mask = findSkinFile(m_folder, name, QStringLiteral("msk"));
    if (colors.transparent) {
        try {
            if (!m_maskedForm.GenerateAndLoadMask(*colors.transparent, mask, isNewest(choice)))
                return Outcome::Superseded;
        } catch (const EInvalidGraphic&) {
            // A picture too intricate to be an outline is refused like a
            // damaged one: the skin in place stays whole.
            m_maskedForm.SetPicture(pictureBefore);
            m_maskedForm.Mask().SetRegion(regionBefore);
            throw EInvalidGraphic(QStringLiteral("The picture \"%1\" cannot be used: %2.")
                                      .arg(bitmap, TCoolForm::TooIntricateOutline()));
        }
    } else {
        m_maskedForm.LoadMaskFile(mask);
    }
    SetColors(colors.colors);

    ApplyElements(skin);
    fitWindow();
    m_worn = QFileInfo(settings).absoluteFilePath();
    return Outcome::Applied;
}

SkinApplier::Outcome SkinApplier::ApplyDefault(const QImage& picture)
{
    const ApplyingScope applying(m_applying);
    const quint64 choice = ++m_choice;
    m_worn.clear();
    SetColors(kDefaultSkinColors);
    m_maskedForm.SetPicture(picture);
    fitWindow();
    const QString mask = m_folder + QStringLiteral("Default.msk");
    if (!m_maskedForm.GenerateAndLoadMask(0xFFFFFF, mask, isNewest(choice)))
        return Outcome::Superseded;
    return Outcome::Applied;
}

void SkinApplier::ApplyElements(const ProfileFile& skin, bool showVisible)
{
    const SkinColors colors = CurrentColors();
    const QColor background = toQColor(colors.Background);
    const QColor text = toQColor(colors.Text);
    for (QWidget* control : m_components) {
        const SkinElementInfo* element = findSkinElement(tagOf(control));
        if (!element)
            continue;
        const SkinElementSettings s = readSkinElement(skin, *element);
        // A hidden control stays hidden for the rest of the run, whatever a
        // later skin says; only editing the worn skin shows it again.
        if (!s.visible)
            control->hide();
        else if (showVisible)
            control->show();
        control->setGeometry(s.box.x() * m_scale, s.box.y() * m_scale, s.box.width() * m_scale,
                             s.box.height() * m_scale);
        if (element->kind != SkinElementKind::Label && element->kind != SkinElementKind::Playlist)
            continue;
        QFont font = control->font(); // the style (bold) stays
        font.setFamily(s.fontName);
        // Points; a negative size counts pixels, 0 keeps the size it has.
        if (s.fontSize > 0)
            font.setPointSize(std::min(s.fontSize, 1000) * m_scale);
        else if (s.fontSize < 0)
            font.setPixelSize(int(std::min(-qint64(s.fontSize), qint64(1000))) * m_scale);
        control->setFont(font);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            Qt::Alignment align = label->alignment();
            if (s.horizontal)
                align = (align & ~Qt::AlignHorizontal_Mask) | *s.horizontal;
            if (s.vertical)
                align = (align & ~Qt::AlignVertical_Mask) | *s.vertical;
            label->setAlignment(align);
        }
        paint(control, background, text);
    }
}

void SkinApplier::ApplyColours(const ProfileFile& skin)
{
    const SkinColors colors = readSkinColors(skin, CurrentColors()).colors;
    SetColors(colors);
    for (QWidget* control : m_components) {
        const SkinElementInfo* element = findSkinElement(tagOf(control));
        if (element &&
            (element->kind == SkinElementKind::Label || element->kind == SkinElementKind::Playlist))
            paint(control, toQColor(colors.Background), toQColor(colors.Text));
    }
}

namespace {

QFont scaledFont(QFont font, int times, int by)
{
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(font.pixelSize() * times / by, 1));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * times / by);
    return font;
}

} // namespace

void SkinApplier::SetScale(int scale)
{
    scale = std::max(scale, 1);
    if (scale == m_scale)
        return;
    const int from = std::exchange(m_scale, scale);
    m_maskedForm.SetScale(scale);
    for (QWidget* control : m_components)
        rescale(control, from);
    if (!m_maskedForm.Picture().isNull())
        fitWindow();
}

void SkinApplier::rescale(QWidget* control, int from) const
{
    if (auto* slider = qobject_cast<TSkinSlider*>(control))
        slider->setScale(m_scale);
    // The controls a skin never places (the picture's own surface) follow the window.
    if (!findSkinElement(tagOf(control)))
        return;
    const QRect box = control->geometry();
    control->setGeometry(box.x() / from * m_scale, box.y() / from * m_scale,
                         box.width() / from * m_scale, box.height() / from * m_scale);
    control->setFont(scaledFont(control->font(), m_scale, from));
    if (auto* tree = qobject_cast<QTreeView*>(control))
        tree->setIndentation(tree->indentation() / from * m_scale);
}

QFont SkinApplier::NaturalFont(const QFont& font) const
{
    return scaledFont(font, 1, m_scale);
}

void SkinApplier::fitWindow()
{
    m_window.resize(m_maskedForm.Picture().size() * m_scale);
    m_maskedForm.setGeometry(m_window.rect());
}

void SkinApplier::paint(QWidget* control, const QColor& background, const QColor& text)
{
    QPalette palette = control->palette();
    if (qobject_cast<QLabel*>(control)) {
        // Labels stay see-through: the background colour shows only in the playlist.
        palette.setColor(QPalette::Window, background);
        palette.setColor(QPalette::WindowText, text);
    } else {
        palette.setColor(QPalette::Base, background);
        palette.setColor(QPalette::Text, text);
    }
    control->setPalette(palette);
}

} // namespace vimbo
