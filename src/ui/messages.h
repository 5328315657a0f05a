// The player's three kinds of message box: error (OK), information (OK) and
// confirmation (Yes, No). All are modal; the first three wait for the answer.
#pragma once

#include <QString>

class QWidget;

namespace vimbo {
void showErrorMessage(QWidget* parent, const QString& text);
void showInformationMessage(QWidget* parent, const QString& text);
bool askConfirmation(QWidget* parent, const QString& text);
// An error box that waits for no one: shown, and gone when answered. For
// what is told in the middle of a job another program waits on (a hand-over).
void postErrorMessage(QWidget* parent, const QString& text);
} // namespace vimbo
