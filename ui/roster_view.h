// ListBox1, the roster view: one item per user, single selection. Its popup menu opens on a right
// click only while automatic opening is on, and the right click never changes the selection.
// Only the selection the user sets is reported; the program's own changes of the items are not.
#pragma once

#include <QListWidget>
#include <functional>

class QMenu;

class RosterView : public QListWidget {
public:
    static constexpr int ItemHeight = 13;

    RosterView(QMenu& popupMenu, QWidget* parent);

    std::function<void()> onUserSelection; // the user set the selection, by mouse or keyboard
    std::function<void()> onPopup;         // the popup menu is about to open

    void setAutoPopup(bool on) { autoPopup = on; }
    int selection() const; // -1 when no item is selected

    // The program's changes of the items, not reported as the user's selection.
    void addText(const QString& text);
    void setText(int index, const QString& text);
    void remove(int index);
    void removeAll();

protected:
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QMenu& popupMenu;
    bool autoPopup = false;
};
