/*
 * Reads a skin's settings file into plain structs and converts its colours. Names are resolved
 * through findFileIgnoringCase, which tries the exact name first and then a case-insensitive match
 * of the last part. readSkinColors and readSkinElement start from the colours in effect or from
 * defaults, and only overwrite them where a key gives a usable value. The element table lists each
 * skinnable control; an element's tag, written in decimal, is the section readSkinElement reads.
 * Colours are packed with red in the low byte, and ColorToHtml and HtmlToColor convert between
 * that and "#RRGGBB".
 */
#include "skinformat.h"

#include "platform/errors.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vimbo {

namespace {

const QString kColors = QStringLiteral("Colors");

// Gives the value of a run of hexadecimal digits, accepting either letter case; for example "1f"
// and "1F" both give 31. HtmlToColor passes it exactly two characters, so the result is 0 to 255.
int hexPair(const QString& text)
{
    // Hexadecimal digits only: no sign, no blanks (which toInt would forgive).
    const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        // Lowering first lets 'A' to 'F' pass the same test as 'a' to 'f'.
        return (c >= '0' && c <= '9') || (c.toLower() >= 'a' && c.toLower() <= 'f');
    });
    if (!digits)
        throw EConvertError(QStringLiteral("'$%1' is not a valid integer value").arg(text));
    return text.toInt(nullptr, 16);
}

} // namespace

QString findFileIgnoringCase(const QString& folder, const QString& fileName)
{
    const QString exact = folder + fileName;
    // An empty name returns the folder itself, with no listing done.
    if (fileName.isEmpty() || QFileInfo(exact).isFile())
        return exact;
    // Only the last part's case is forgiven; a subfolder must be named as it is.
    const qsizetype slash = std::max(fileName.lastIndexOf('/'), fileName.lastIndexOf('\\'));
    const QString within = folder + fileName.left(slash + 1);
    const QString last = fileName.mid(slash + 1);
    // Sorted, so that of several spellings the same one is taken every time;
    // regular files only, as a pipe of the name would hold up its reader.
    for (const QString& file : regularFilesIn(within, {}, QDir::Name)) {
        if (file.compare(last, Qt::CaseInsensitive) == 0)
            return within + file;
    }
    // When nothing matches, the exact name is still returned, so whoever opens it reports the name
    // that was asked for.
    return exact;
}

QString findSkinFile(const QString& folder, const QString& name, const QString& extension)
{
    return findFileIgnoringCase(folder, name + '.' + extension);
}

// Reads the bytes low to high as red, green and blue, in upper-case hex: 0x00FF8000 gives red 00,
// green 80, blue FF, so "#0080FF".
QString ColorToHtml(SkinRgb color)
{
    const auto hex = [](quint32 v) {
        return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    };
    return '#' + hex(color) + hex(color >> 8) + hex(color >> 16);
}

// The inverse of ColorToHtml: "#0080FF" gives 0x00 | 0x80 << 8 | 0xFF << 16 = 0xFF8000.
SkinRgb HtmlToColor(const QString& text)
{
    // The length is checked before any pair is cut, so each pair passed to hexPair has exactly two
    // characters.
    if (text.size() != 7)
        throw EVimboError(text.mid(5, 2) + text.mid(3, 2) + text.mid(1, 2) +
                          QStringLiteral("' is not a valid HTML color."));
    const int red = hexPair(text.mid(1, 2));
    const int green = hexPair(text.mid(3, 2));
    const int blue = hexPair(text.mid(5, 2));
    return SkinRgb(red) | SkinRgb(green) << 8 | SkinRgb(blue) << 16;
}

SkinColorSection readSkinColors(const ProfileFile& skin, const SkinColors& inEffect)
{
    SkinColorSection section{inEffect, std::nullopt};
    // A key that is missing, or whose text parseInteger cannot turn into a number, leaves the
    // colour in effect unchanged.
    const auto read = [&](const char* key, SkinRgb& color) {
        if (const auto text = skin.value(kColors, QLatin1String(key))) {
            if (const auto number = ProfileFile::parseInteger(*text))
                color = SkinRgb(*number);
        }
    };
    read("Background", section.colors.Background);
    read("Border", section.colors.Border);
    read("Unactive", section.colors.Unactive);
    read("Active", section.colors.Active);
    read("Text", section.colors.Text);
    read("Clicked", section.colors.Clicked);
    read("Over", section.colors.Over);
    // Any text other than exactly "None" gives a transparent colour; a text that does not parse
    // gives 0 (black).
    const QString transparent = skin.readString(kColors, QStringLiteral("Transparent"));
    if (transparent != QLatin1String("None"))
        section.transparent = SkinRgb(ProfileFile::parseInteger(transparent).value_or(0));
    return section;
}

const std::array<SkinElementInfo, 26>& skinElements()
{
    using K = SkinElementKind;
    // Built once, on the first call, as a function-local static; references and pointers into it
    // stay valid for the rest of the program. Tags are not consecutive (there is none from 7 to 9,
    // nor 20), so lookups go through findSkinElement rather than by index.
    static const std::array<SkinElementInfo, 26> table = {{
        {1, "TimeLabel", K::Label, {34, 73, 78, 20}, "QSwitch Ax", 21, true, "Time Label", 1},
        {2,
         "FileLabel",
         K::Label,
         {31, 235, 188, 15},
         "Seraphic Organism",
         11,
         false,
         "Loaded File Label",
         2},
        {3,
         "ComingUpLabel",
         K::Label,
         {31, 248, 188, 13},
         "Seraphic Organism",
         11,
         false,
         "Coming Up Label",
         3},
        {4,
         "Playlist",
         K::Playlist,
         {234, 59, 182, 213},
         "Seraphic Organism",
         11,
         false,
         "Playlist",
         6},
        {5,
         "BitrateLabel",
         K::Label,
         {167, 64, 39, 10},
         "Seraphic Organism",
         9,
         false,
         "Bitrate Label",
         4},
        {6,
         "DurationLabel",
         K::Label,
         {167, 76, 39, 10},
         "Seraphic Organism",
         9,
         false,
         "Media Length Label",
         5},
        {10, "PrevBtn", K::Button, {30, 137, 21, 16}, "", 0, false, "Previous Button", 11},
        {11, "PlayBtn", K::Button, {53, 137, 21, 16}, "", 0, false, "Play Button", 12},
        {12, "PauseBtn", K::Button, {76, 137, 21, 16}, "", 0, false, "Pause Button", 13},
        {13, "StopBtn", K::Button, {99, 137, 21, 16}, "", 0, false, "Stop Button", 14},
        {14, "NextBtn", K::Button, {122, 137, 21, 16}, "", 0, false, "Next Button", 15},
        {15, "OpenBtn", K::Button, {145, 137, 21, 16}, "", 0, false, "Open Button", 16},
        {16, "TrayBtn", K::Button, {397, 17, 19, 20}, "", 0, false, "Minimize Button", 23},
        {17, "Image2", K::Button, {422, 17, 19, 20}, "", 0, false, "Close Button", 24},
        {18, "PlUpBtn", K::Button, {416, 57, 14, 15}, "", 0, false, "Playlist Scroll Up", 7},
        {19, "PlDownBtn", K::Button, {416, 259, 14, 14}, "", 0, false, "Playlist Scroll Down", 8},
        {21, "Bass", K::VerticalSlider, {31, 182, 14, 26}, "", 0, false, "Equalizer Bar 1", 17},
        {22, "Bass2", K::VerticalSlider, {44, 182, 14, 26}, "", 0, false, "Equalizer Bar 2", 18},
        {23, "Mid", K::VerticalSlider, {57, 182, 14, 26}, "", 0, false, "Equalizer Bar 3", 19},
        {24, "Mid2", K::VerticalSlider, {70, 182, 14, 26}, "", 0, false, "Equalizer Bar 4", 20},
        {25, "Treble", K::VerticalSlider, {83, 182, 14, 26}, "", 0, false, "Equalizer Bar 5", 21},
        {26, "Treble2", K::VerticalSlider, {96, 182, 14, 26}, "", 0, false, "Equalizer Bar 6", 22},
        {27, "Volume", K::VerticalSlider, {117, 182, 16, 26}, "", 0, false, "Volume Bar", 10},
        {28, "Track", K::HorizontalSlider, {36, 98, 168, 12}, "", 0, false, "Track Bar", 9},
        {29, "ShuffleBtn", K::Button, {140, 182, 13, 13}, "", 0, false, "Shuffle Button", 25},
        {30, "RepeatBtn", K::Button, {140, 195, 13, 13}, "", 0, false, "Repeat Button", 26},
    }};
    return table;
}

const SkinElementInfo* findSkinElement(int tag)
{
    // A linear search over the 26 entries; the pointer returned points into the static table.
    for (const SkinElementInfo& e : skinElements()) {
        if (e.tag == tag)
            return &e;
    }
    // Null for any tag the table does not list.
    return nullptr;
}

SkinElementSettings readSkinElement(const ProfileFile& skin, const SkinElementInfo& element)
{
    // For example, tag 28 reads the section [28].
    const QString section = QString::number(element.tag);
    SkinElementSettings s;
    // Window coordinates are 16-bit on X11: anything beyond is no place a
    // control can be shown, whatever the file says (and keeps the box's
    // arithmetic clear of overflow). A negative size is an empty box.
    const auto place = [&](const char* key) {
        // An X of 40000 becomes 32767, and -50000 becomes -32768; a missing key gives 0.
        return std::clamp(skin.readInteger(section, QLatin1String(key), 0), -32768, 32767);
    };
    const auto size = [&](const char* key) {
        // A width of -5 becomes 0.
        return std::clamp(skin.readInteger(section, QLatin1String(key), 0), 0, 32767);
    };
    s.box = QRect(place("X"), place("Y"), size("W"), size("H"));
    // A missing key counts as visible, and any nonzero value counts as visible too.
    s.visible = skin.readInteger(section, QStringLiteral("Visible"), 1) != 0;
    // Only text-bearing kinds read font keys; for other kinds fontName stays empty and fontSize
    // stays 8.
    if (element.kind == SkinElementKind::Label || element.kind == SkinElementKind::Playlist) {
        s.fontName =
            skin.readString(section, QStringLiteral("FontName"), QStringLiteral("QSwitch Ax"));
        s.fontSize = skin.readInteger(section, QStringLiteral("FontSize"), 8);
    }
    if (element.kind == SkinElementKind::Label) {
        // A missing or unrecognised value leaves `horizontal` empty, which the caller takes as
        // "keep the current alignment".
        const QString h = skin.readString(section, QStringLiteral("HAlign"));
        if (h == QLatin1String("Left"))
            s.horizontal = Qt::AlignLeft;
        else if (h == QLatin1String("Center"))
            s.horizontal = Qt::AlignHCenter;
        else if (h == QLatin1String("Right"))
            s.horizontal = Qt::AlignRight;
        const QString v = skin.readString(section, QStringLiteral("VAlign"));
        if (v == QLatin1String("Top"))
            s.vertical = Qt::AlignTop;
        else if (v == QLatin1String("Middle"))
            s.vertical = Qt::AlignVCenter;
        else if (v == QLatin1String("Bottom") || v == QLatin1String("Under"))
            s.vertical = Qt::AlignBottom; // "Under" is what the skin generator writes for it
    }
    return s;
}

} // namespace vimbo
