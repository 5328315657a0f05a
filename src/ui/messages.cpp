#include "messages.h"

#include <QMessageBox>
#include <QWidget>

#include <memory>

namespace vimbo {

namespace {

// Messages name files and skins: their text is shown as it is, never read
// as markup ("<b>.mp3" is a file name).
QMessageBox* makeBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                     const QString& text, QMessageBox::StandardButtons buttons,
                     QMessageBox::StandardButton byDefault)
{
    // A window not shown yet (start-up asks before the main window is
    // placed) or hidden in the tray would put the box at its own stale
    // corner: such a box stands alone, in the middle of the screen.
    if (parent && !parent->window()->isVisible())
        parent = nullptr;
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(byDefault);
    return box;
}

QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                const QString& text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton byDefault)
{
    const std::unique_ptr<QMessageBox> box(makeBox(parent, icon, title, text, buttons, byDefault));
    return QMessageBox::StandardButton(box->exec());
}

} // namespace

void showErrorMessage(QWidget* parent, const QString& text)
{
    ask(parent, QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok,
        QMessageBox::Ok);
}

void showInformationMessage(QWidget* parent, const QString& text)
{
    ask(parent, QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok,
        QMessageBox::Ok);
}

bool askConfirmation(QWidget* parent, const QString& text)
{
    return ask(parent, QMessageBox::Question, QStringLiteral("Confirm"), text,
               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

void postErrorMessage(QWidget* parent, const QString& text)
{
    QMessageBox* box = makeBox(parent, QMessageBox::Critical, QStringLiteral("Error"), text,
                               QMessageBox::Ok, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->show();
}

} // namespace vimbo
