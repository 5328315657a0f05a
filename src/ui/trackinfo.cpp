#include "trackinfo.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace {

// In skin pixels, shown at the pop-up's scale.
constexpr int kBaseHeight = 28; // one line
constexpr int kPadding = 16;    // the text's width plus this is the pop-up's
constexpr int kMargin = 8;      // the text's distance from the top and left edges
constexpr int kFontPixels = 11;
constexpr int kPointerGap = 15;

// The longest start of `text` that fits `width` with "..." after it.
QString shortened(const QString& text, const QFontMetrics& metrics, int width)
{
    const QString dots = QStringLiteral("...");
    qsizetype n = text.size();
    while (n > 0 && metrics.horizontalAdvance(text.left(n) + dots) > width)
        --n;
    return text.left(n) + dots;
}

// `text` in lines no wider than `width`, broken between words where it can
// and inside a word that is wider than a line by itself; at most `maxLines`,
// the last one shortened when the text goes on.
QStringList fitLines(const QString& text, const QFontMetrics& metrics, int width, int maxLines)
{
    if (metrics.horizontalAdvance(text) <= width)
        return {text};
    QStringList lines;
    QString line;
    const auto push = [&](QString& l) {
        lines << l;
        l.clear();
    };
    for (const QString& word : text.split(' ')) {
        const QString joined = line.isEmpty() ? word : line + ' ' + word;
        if (metrics.horizontalAdvance(joined) <= width) {
            line = joined;
            continue;
        }
        if (!line.isEmpty())
            push(line);
        line = word;
        while (metrics.horizontalAdvance(line) > width && line.size() > 1) {
            qsizetype n = line.size() - 1;
            while (n > 1 && metrics.horizontalAdvance(line.left(n)) > width)
                --n;
            QString head = line.left(n);
            push(head);
            line = line.mid(n);
        }
    }
    if (!line.isEmpty())
        push(line);
    if (lines.size() > maxLines) {
        const QString rest = lines.mid(maxLines - 1).join(' ');
        lines = lines.mid(0, maxLines - 1);
        lines << shortened(rest, metrics, width);
    }
    return lines;
}

} // namespace

TTrackInfo::TTrackInfo(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(182, kBaseHeight);
    setMouseTracking(true);
    NameLabel = new QLabel(this);
    // Track names and lyric lines are text, never markup.
    NameLabel->setTextFormat(Qt::PlainText);
    NameLabel->setGeometry(kMargin, kMargin, width() - kMargin, height() - kMargin);
    NameLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font(QStringLiteral("Seraphic Organism"));
    font.setPixelSize(kFontPixels);
    font.setBold(true);
    NameLabel->setFont(font);
    NameLabel->setMouseTracking(true);
    NameLabel->installEventFilter(this);
    HideTimer.setInterval(6000);
    connect(&HideTimer, &QTimer::timeout, this, &TTrackInfo::HideForm);
}

void TTrackInfo::SetScale(int scale)
{
    m_scale = std::max(scale, 1);
    QFont font = NameLabel->font();
    font.setPixelSize(kFontPixels * m_scale);
    NameLabel->setFont(font);
    placeLabel();
    // A text shown now would be cut by a box of the old size.
    if (isVisible())
        ShowText(m_shown.text, m_shown.x, m_shown.y, m_shown.pointer);
    update();
}

QPoint TTrackInfo::LyricPlace()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect();
    return {area.left() + area.width() / 2, area.top() + 10};
}

void TTrackInfo::ShowText(const QString& text, int x, int y, QPoint pointer)
{
    m_shown = {text, x, y, pointer};
    const QPoint place(x == -1 ? pointer.x() : x, y == -1 ? pointer.y() : y);
    const QScreen* screen = QGuiApplication::screenAt(place);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry()
                              : QRect(place - QPoint(5000, 5000), QSize(10000, 10000));

    const QFontMetrics metrics(NameLabel->font());
    const int padding = kPadding * m_scale;
    const QStringList lines =
        fitLines(text, metrics, std::max(area.width() - padding, 1), kMaxLines);
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int w = std::min(widest + padding, area.width());
    const int h = kBaseHeight * m_scale + int(lines.size() - 1) * metrics.lineSpacing();

    int left = x == -1 ? pointer.x() + kPointerGap : x - w / 2;
    int top = y == -1 ? pointer.y() + kPointerGap : y;
    // Below the pointer when there is room, else above it: never under it,
    // where the pointer's next move would hide it at once.
    if (y == -1 && top + h > area.bottom() + 1)
        top = pointer.y() - kPointerGap - h;
    left = std::clamp(left, area.left(), std::max(area.left(), area.right() + 1 - w));
    top = std::clamp(top, area.top(), std::max(area.top(), area.bottom() + 1 - h));

    NameLabel->setText(lines.join('\n'));
    setGeometry(left, top, w, h);
    show();
}

void TTrackInfo::showEvent(QShowEvent* event)
{
    if (CurrentColors)
        m_colors = CurrentColors();
    QPalette palette = NameLabel->palette();
    palette.setColor(QPalette::WindowText, m_colors.text);
    NameLabel->setPalette(palette);
    HideTimer.stop();
    HideTimer.start();
    QWidget::showEvent(event);
}

void TTrackInfo::hideEvent(QHideEvent* event)
{
    HideTimer.stop();
    QWidget::hideEvent(event);
    emit Hidden();
}

void TTrackInfo::resizeEvent(QResizeEvent* event)
{
    placeLabel();
    QWidget::resizeEvent(event);
}

void TTrackInfo::placeLabel()
{
    const int margin = kMargin * m_scale;
    NameLabel->setGeometry(margin, margin, width() - margin, height() - margin);
}

void TTrackInfo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_colors.outline);
    painter.fillRect(rect().adjusted(m_scale, m_scale, -m_scale, -m_scale), m_colors.fill);
}

void TTrackInfo::mouseMoveEvent(QMouseEvent*)
{
    HideForm();
}

bool TTrackInfo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == NameLabel && event->type() == QEvent::MouseMove)
        HideForm();
    return QWidget::eventFilter(watched, event);
}
