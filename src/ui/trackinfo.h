// The small pop-up that shows a whole track name (or a lyric line) near the
// pointer, in the skin's colours, and goes away by itself after six seconds.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;

class TTrackInfo : public QWidget
{
    Q_OBJECT
public:
    explicit TTrackInfo(QWidget* owner);

    struct Colors
    {
        QColor fill, outline, text;
    };
    // Asked at every show: the skin's current colours.
    std::function<Colors()> CurrentColors;

    QLabel* NameLabel;
    QTimer HideTimer; // 6000 ms, restarted at every show

    void HideForm() { hide(); }

    // Shows `text` with its left edge 15 pixels right of the pointer (x = -1)
    // or centred on x, and its top 15 pixels below the pointer (y = -1) or
    // at y, kept inside the screen that holds that place: a text wider than
    // the screen wraps onto more lines, and what even kMaxLines cannot hold
    // is shortened with "...".
    void ShowText(const QString& text, int x, int y, QPoint pointer);
    // Where ShowText puts a lyric line: centred at the top of the primary
    // screen, wherever that screen lies.
    static QPoint LyricPlace();

    static constexpr int kMaxLines = 4;

    // Screen pixels per skin pixel (2 under Double Size): the box, its
    // margins and the font grow with it, a text shown now at once.
    void SetScale(int scale);

signals:
    // The pop-up went away (its timer, the pointer, or a new text coming).
    void Hidden();

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeLabel();

    Colors m_colors;
    int m_scale = 1;
    // What ShowText was last given, to show it again at another scale.
    struct Shown
    {
        QString text;
        int x = 0, y = 0;
        QPoint pointer;
    } m_shown;
};
