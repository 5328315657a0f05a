// The playlist's search box: a line of text whose Escape and context menu
// belong to the search rather than to the editor.
#pragma once

#include <QLineEdit>

namespace vimbo {

class TSearchBox : public QLineEdit
{
    Q_OBJECT
public:
    explicit TSearchBox(QWidget* parent = nullptr);

signals:
    void Escaped();
    void MenuRequested(const QPoint& globalPos);
    // Down: the user goes on into the matches.
    void IntoMatches();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace vimbo
