// ListBox1, the roster view: one item per user, single selection. A right click on an item selects
// it first, as the user's selection; the popup menu then opens only while automatic opening is on.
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
    // An item's text as the view draws it at its present width: a long name is cut, its away
    // mark stays whole.
    QString shownText(int index) const;

    // The program's changes of the items, not reported as the user's selection.
    void addText(const QString& text);
    void setText(int index, const QString& text);
    void remove(int index);
    void removeAll();
    void select(int index);

protected:
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QMenu& popupMenu;
    bool autoPopup = false;
};
