#include "startupscherm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

TStartupScherm::TStartupScherm(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Status"));
    setFixedSize(250, 66);

    Status = new QLabel(QStringLiteral("Status..."), this);
    Status->setAlignment(Qt::AlignCenter);
    Status->setTextFormat(Qt::PlainText);
    QFont font(QStringLiteral("Seraphic Organism"));
    font.setBold(true);
    Status->setFont(font);

    Progress = new QProgressBar(this);
    Progress->setTextVisible(false);
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Progress->setStyleSheet(
        QStringLiteral("QProgressBar { background: black; border: 1px solid #404040; }"
                       "QProgressBar::chunk { background: rgb(0, 41, 83); }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->addWidget(Status, 1);
    layout->addWidget(Progress);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TStartupScherm::ShowAtOnce()
{
    show();
    // The window system maps a window in its own time, and only a window it
    // has exposed can be painted: wait for that (briefly; a window manager
    // that holds it back gets its turn later), then paint at once.
    QElapsedTimer waited;
    waited.start();
    const auto exposed = [this] { return windowHandle() && windowHandle()->isExposed(); };
    while (!exposed() && waited.elapsed() < 500) {
        QCoreApplication::processEvents();
        if (!exposed())
            QThread::msleep(2);
    }
    repaint();
    QCoreApplication::processEvents(); // hands the painted picture to the window system
}
