/*
 * Builds a small status window that stays on top: a centred bold label above a black progress bar
 * that runs from 0 to 100, stacked vertically and centred on the primary screen.
 */
#include "startupscherm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

TStartupScherm::TStartupScherm(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Status"));
    setFixedSize(250, 66);

    Status = new QLabel(QStringLiteral("Status..."), this);
    Status->setAlignment(Qt::AlignCenter);
    // Status messages may hold characters such as "<", and plain text shows them as they are.
    Status->setTextFormat(Qt::PlainText);
    QFont font(QStringLiteral("Seraphic Organism"));
    font.setBold(true);
    Status->setFont(font);

    Progress = new QProgressBar(this);
    Progress->setTextVisible(false);
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Progress->setStyleSheet(QStringLiteral("QProgressBar { background: black; border: 1px solid #404040; }"
                                           "QProgressBar::chunk { background: rgb(0, 41, 83); }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->addWidget(Status, 1);
    layout->addWidget(Progress);

    // Without a primary screen the window keeps its default place. Otherwise its centre is moved
    // onto the screen's centre.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}
