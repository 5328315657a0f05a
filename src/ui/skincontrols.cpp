#include "skincontrols.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariant>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vimbo {

namespace {
constexpr char kTagProperty[] = "vimboTag";
}

void setTag(QObject* control, int tag)
{
    control->setProperty(kTagProperty, tag);
}

int tagOf(const QObject* control)
{
    return control->property(kTagProperty).toInt();
}

bool WheelNotches::Turn(QPoint angleDelta, qint32& notches)
{
    const qint32 delta = angleDelta.y() != 0 ? angleDelta.y() : -angleDelta.x();
    notches = 0;
    if (delta == 0)
        return false;
    if ((delta > 0) != (m_rest > 0))
        m_rest = 0;
    m_rest += delta;
    notches = m_rest / 120;
    m_rest -= notches * 120;
    return true;
}

qint32 nearest(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0)
        return 2147483647;
    if (x <= -2147483648.0)
        return -2147483647 - 1;
    return qint32(std::llround(x));
}

namespace {

// A rectangle from (x1, y1) to (x2, y2), right and bottom exclusive: its
// outermost pixels in `outline`, the rest in `fill`.
void paintBox(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& fill,
              const QColor& outline)
{
    const QRect box(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
    if (box.isEmpty())
        return;
    painter.fillRect(box, outline);
    const QRect inner = box.adjusted(1, 1, -1, -1);
    if (!inner.isEmpty())
        painter.fillRect(inner, fill);
}

} // namespace

void DrawSlider(QPainter& painter, qint32 value, qint32 maximum, QSize size, bool dragging,
                bool vertical, const SliderColors& colors)
{
    const int w = size.width(), h = size.height();
    qint32 filled = 0;
    if (maximum > 0)
        filled = vertical ? nearest(h - double(value) / maximum * h)
                          : nearest(double(value) / maximum * w);
    paintBox(painter, 0, 0, w, h, colors.unactive, colors.border);
    const int length = vertical ? h : w;
    if (filled <= 0 || filled >= length)
        return;
    const QColor& bar = dragging ? colors.dragging : colors.normal;
    if (vertical)
        paintBox(painter, 1, filled, w - 1, h - 1, bar, bar);
    else
        paintBox(painter, 1, 1, filled, h - 1, bar, bar);
}

} // namespace vimbo

TSkinButton::TSkinButton(QWidget* parent) : QWidget(parent)
{
    // Nothing of its own to draw: the picture under it is the button.
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::PointingHandCursor);
}

void TSkinButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (OnMouseDown)
        OnMouseDown();
}

void TSkinButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    if (OnMouseUp)
        OnMouseUp();
    if (rect().contains(event->position().toPoint()) && OnClick)
        OnClick();
}

TSkinSlider::TSkinSlider(QWidget* parent, bool vertical) : QWidget(parent), m_vertical(vertical)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void TSkinSlider::setValue(qint32 value)
{
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void TSkinSlider::setMaximum(qint32 maximum)
{
    if (maximum == m_maximum)
        return;
    m_maximum = maximum;
    update();
}

void TSkinSlider::setColors(const vimbo::SliderColors& colors)
{
    m_colors = colors;
    update();
}

void TSkinSlider::setScale(int scale)
{
    m_scale = std::max(scale, 1);
    update();
}

void TSkinSlider::cancelDrag()
{
    m_dragging = false;
}

void TSkinSlider::paintEvent(QPaintEvent*)
{
    if (width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    // Drawn in the skin's pixels, each then a block: the border and the bar
    // keep their proportions.
    painter.scale(m_scale, m_scale);
    vimbo::DrawSlider(painter, m_value, m_maximum, size() / m_scale, m_dragging, m_vertical,
                      m_colors);
}

void TSkinSlider::drag(QPoint at)
{
    // A slider the skin made flat has no scale to read a value from.
    const int length = (m_vertical ? height() : width()) / m_scale;
    if (!m_dragging || length <= 0)
        return;
    // The skin's pixel under the pointer: every screen pixel of its block
    // reads as it does (a drag beyond the slider rounds towards minus infinity).
    const int along = m_vertical ? at.y() : at.x();
    const int pixel = along >= 0 ? along / m_scale : -((-along + m_scale - 1) / m_scale);
    const double max = m_maximum;
    m_value = m_vertical ? vimbo::nearest(max - pixel / double(length) * max)
                         : vimbo::nearest(pixel / double(length) * max);
    update();
    emit valueDragged(m_value);
}

void TSkinSlider::mousePressEvent(QMouseEvent* event)
{
    // A second button pressed during a drag goes on with that drag.
    const bool started = !m_dragging;
    m_dragging = true;
    update();
    if (started)
        emit dragStarted();
    drag(event->position().toPoint());
}

void TSkinSlider::mouseMoveEvent(QMouseEvent* event)
{
    drag(event->position().toPoint());
}

void TSkinSlider::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
    update();
    emit dragFinished(m_value);
}

qint32 TSkinSlider::stepSize() const
{
    return std::max(m_maximum / 20, 1);
}

void TSkinSlider::step(qint32 steps)
{
    if (m_dragging || steps == 0)
        return;
    // A value a drag left beyond either end comes back inside with the first step.
    const qint64 moved =
        qint64(std::clamp(m_value, 0, std::max(m_maximum, 0))) + qint64(steps) * stepSize();
    m_value = qint32(std::clamp<qint64>(moved, 0, std::max(m_maximum, 0)));
    update();
    emit valueDragged(m_value);
    emit dragFinished(m_value);
}

void TSkinSlider::wheelEvent(QWheelEvent* event)
{
    qint32 notches = 0;
    if (!m_wheel.Turn(event->angleDelta(), notches))
        return event->ignore();
    event->accept();
    if (notches != 0)
        emit wheelTurned(notches);
}
