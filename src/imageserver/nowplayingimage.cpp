/*
 * Builds the now-playing picture and its bytes: trackLineFor makes the text line from a playlist
 * path, drawNowPlayingImage paints a 400 x 90 RGB32 image in the state's colours, and encodeJpeg
 * compresses it through libjpeg. All texts share the canvas font and change only its point size,
 * so textBox measures exactly what DrawImageText draws. libjpeg errors jump back into encodeJpeg
 * instead of ending the program.
 */
#include "nowplayingimage.h"

#include "platform/makerinfo.h"
#include "playlist/displaynames.h"
#include "skins/skinformat.h"

#include <QFontMetrics>
#include <QPainter>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace vimbo {

namespace {

// A bold font of the given size; textBox and DrawImageText copy the canvas font and change only
// its size.
QFont canvasFont(int points)
{
    QFont font(QStringLiteral("QSwitch Ax"));
    font.setBold(true);
    font.setPointSize(points);
    return font;
}

// The canvas measures points at 96 dots per inch, as a screen does.
constexpr int kDotsPerMeter = 3780;

} // namespace

// An empty name gives "None" even when a title is given; otherwise the title takes the name's
// place, fitted to the width, and the folder part stays.
QString trackLineFor(const QString& path, const QFont& viewFont, int viewWidth,
                     const QString& title)
{
    const QFontMetrics metrics(viewFont);
    DisplayNames names = MakeDisplayNames(path, metrics, viewWidth);
    if (names.name.isEmpty())
        return QStringLiteral("None");
    if (!title.isEmpty())
        names.name = fitTitle(title, metrics, viewWidth, kNameMargin);
    return names.folder + QStringLiteral(" :: ") + names.name;
}

namespace {

struct ImageText
{
    int x, y, points;
    quint32 colour;
    QString text;
};

// Measured against the canvas's device, so points turn into pixels at the image's dots per meter;
// the box is the text's advance wide and one line high.
QRect textBox(QPainter& canvas, const ImageText& t)
{
    QFont font = canvas.font();
    font.setPointSize(t.points);
    const QFontMetrics metrics(font, canvas.device());
    return QRect(t.x, t.y, metrics.horizontalAdvance(t.text), metrics.height());
}

} // namespace

void DrawImageText(QPainter& canvas, int x, int y, int points, quint32 colour, const QString& text)
{
    QFont font = canvas.font();
    font.setPointSize(points);
    canvas.setFont(font);
    canvas.setPen(toQColor(colour));
    const QRect box = textBox(canvas, {x, y, points, colour, text});
    canvas.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

QImage drawNowPlayingImage(const NowPlaying& state)
{
    // The resolution is set before the painter opens, so every point size is measured at it.
    QImage image(400, 90, QImage::Format_RGB32);
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    QPainter canvas(&image);
    canvas.setFont(canvasFont(8));
    const QColor fill = toQColor(state.unactive);
    canvas.setBrush(fill);
    // Two outlined boxes sharing the row y = 70.
    const auto box = [&](int x1, int y1, int x2, int y2) {
        // A one-pixel frame: for box(0, 0, 400, 71) the border fills rows 0 to 70 and the fill
        // rows 1 to 69, so the second box, starting at row 70, shares that border row.
        canvas.fillRect(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)), toQColor(state.border));
        canvas.fillRect(QRect(QPoint(x1 + 1, y1 + 1), QPoint(x2 - 2, y2 - 2)), fill);
    };
    box(0, 0, 400, 71);
    box(0, 70, 400, 90);

    const QString skin = QStringLiteral("Skin: ") + state.skinName;
    // Measured in the 7-point font used for the skin line, so that text ends 5 pixels from the
    // right edge at x = 400 - w - 5.
    const int w = QFontMetrics(canvasFont(7), &image).horizontalAdvance(skin);
    const ImageText texts[] = {
        {10, 10, 14, state.clicked, QStringLiteral("Vimbo")},
        {65, 10, 14, state.over, QStringLiteral("Player")},
        {10, 35, 8, state.text, QStringLiteral("Now Playing:")},
        {10, 47, 8, state.text, state.trackLine},
        {5, 75, 7, 0,
         QStringLiteral("Download Now! ^ [") + QLatin1String(kMakerWebsite) + QStringLiteral("]")},
        {400 - w - 5, 75, 7, 0, skin},
    };
    // Every text stands on an opaque box of the fill colour. The boxes of
    // lines that lie close together overlap (the descenders of one line reach
    // into the box of the next), so all boxes are filled before any text is
    // drawn: no box covers the letters of another line.
    for (const ImageText& t : texts)
        canvas.fillRect(textBox(canvas, t), fill);
    for (const ImageText& t : texts)
        DrawImageText(canvas, t.x, t.y, t.points, t.colour, t.text);
    return image;
}

namespace {

struct JpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr info)
{
    // The error manager is the first member of JpegError, so the err pointer leads back to the
    // jump buffer set in encodeJpeg.
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

} // namespace

QByteArray encodeJpeg(const QImage& source)
{
    // Three bytes per pixel in red, green, blue order, matching input_components and JCS_RGB
    // below.
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // Nothing with a destructor lives between setjmp and a jump back to it.
    if (setjmp(error.jump)) {
        // The output buffer may already have been allocated by the memory destination; it is freed
        // here on failure.
        jpeg_destroy_compress(&info);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The bytes are copied out so the malloc'd libjpeg buffer can be freed.
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(outSize));
    std::free(out);
    return bytes;
}

} // namespace vimbo
