// The controls a skin places over its picture: click areas over the
// picture's painted buttons, and the surfaces the sliders are drawn on.
#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>

#include <functional>

namespace vimbo {

// Every control a skin may move carries the number of its section in the
// skin file; 0 (or none) marks the controls a skin never touches.
void setTag(QObject* control, int tag);
int tagOf(const QObject* control);

// Whole notches of a mouse wheel. A notch is 120 eighths of a degree; fine
// wheels and touchpads send one in parts, which are added up here, and a
// turn the other way lets go of what was turned before.
class WheelNotches
{
public:
    // The whole notches `angleDelta` completes, up (or away) positive;
    // false for a wheel event that turns nothing (a touchpad's scroll end).
    bool Turn(QPoint angleDelta, qint32& notches);

private:
    qint32 m_rest = 0; // eighths of a degree short of a whole notch
};

// `x` to the nearest whole number, halves away from zero; values beyond the
// 32-bit range stop at its ends and a value that is no number gives 0.
qint32 nearest(double x);

// The colours a slider is drawn in.
struct SliderColors
{
    QColor unactive{Qt::black}, border{Qt::black}, normal{Qt::black}, dragging{Qt::black};
};

// Paints a slider of `size` showing `value` of `maximum`: the box in the
// background colours, and the bar (from the bottom when vertical, from the
// left otherwise) when it is neither empty nor full.
void DrawSlider(QPainter& painter, qint32 value, qint32 maximum, QSize size, bool dragging,
                bool vertical, const SliderColors& colors);

} // namespace vimbo

// An invisible button: the skin's picture shows the artwork, this takes the
// clicks. A click is a left press and release inside the area.
class TSkinButton : public QWidget
{
    Q_OBJECT
public:
    explicit TSkinButton(QWidget* parent);

    std::function<void()> OnClick;
    std::function<void()> OnMouseDown;
    std::function<void()> OnMouseUp;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// One slider: it holds a value between 0 and its maximum, draws it in the
// skin's colours and turns the pointer into values. Vertical sliders count
// from the bottom, horizontal ones from the left; a drag may carry the value
// beyond either end, and the value is kept as it came.
class TSkinSlider : public QWidget
{
    Q_OBJECT
public:
    TSkinSlider(QWidget* parent, bool vertical);

    bool isVertical() const { return m_vertical; }
    bool isDragging() const { return m_dragging; }
    qint32 value() const { return m_value; }
    qint32 maximum() const { return m_maximum; }
    // Both repaint only on a change. The value is taken as it is, during a
    // drag too: whoever sets it owns it then.
    void setValue(qint32 value);
    void setMaximum(qint32 maximum);
    void setColors(const vimbo::SliderColors& colors);
    // Refuses the drag a press has just started (from a dragStarted handler):
    // the press then sets no value, and moves change nothing.
    void cancelDrag();
    // Moves the value by `steps` steps of a twentieth of the range (one at
    // least), kept inside 0..maximum, and tells it as a press and release
    // there would: the value, then the end of the drag. Not during a drag.
    void step(qint32 steps);
    qint32 stepSize() const;
    // How many screen pixels show one of the skin's: the slider is drawn
    // and read in the skin's pixels, so a place gives the same value at
    // any scale.
    int scale() const { return m_scale; }
    void setScale(int scale);

signals:
    // Any button pressed: a drag starts and the press's place becomes the value.
    void dragStarted();
    // At the press and at every move of a drag, also when the value stays.
    void valueDragged(qint32 value);
    // At every release, also after a refused drag: the value then is the one held.
    void dragFinished(qint32 value);
    // The wheel turned by whole notches over the slider: up (or away) is
    // positive. A fine wheel's partial turns are added up to whole notches.
    void wheelTurned(qint32 notches);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void drag(QPoint at);

    bool m_vertical;
    bool m_dragging = false;
    qint32 m_value = 0;
    qint32 m_maximum = 0;
    vimbo::SliderColors m_colors;
    vimbo::WheelNotches m_wheel;
    int m_scale = 1;
};
