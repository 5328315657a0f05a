// The small status window that long playlist operations show while they work.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

class TStartupScherm : public QWidget
{
    Q_OBJECT
public:
    explicit TStartupScherm(QWidget* parent = nullptr);

    // Shows the window and paints it on the screen before returning, for
    // work that lets no window events run for a while after it.
    void ShowAtOnce();

    QLabel* Status;
    QProgressBar* Progress;
};
