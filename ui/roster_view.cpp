#include "roster_view.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

namespace {

// Items are 13 pixels high, as the font of the original design fills them; a Japanese font of
// the same pixel size whose lines are taller gets its own line height, so that names never touch.
class FixedHeightItems : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(),
                std::max(RosterView::ItemHeight, option.fontMetrics.height())};
    }
};

bool isRightButton(const QMouseEvent& event) {
    return event.button() == Qt::RightButton || event.buttons().testFlag(Qt::RightButton);
}

} // namespace

RosterView::RosterView(QMenu& popupMenu, QWidget* parent) : QListWidget(parent), popupMenu(popupMenu) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setItemDelegate(new FixedHeightItems(this));
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (onUserSelection)
            onUserSelection();
    });
}

int RosterView::selection() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void RosterView::addText(const QString& text) {
    const QSignalBlocker programChange(this);
    addItem(text);
}

void RosterView::setText(int index, const QString& text) {
    if (QListWidgetItem* entry = item(index))
        entry->setText(text); // the selection stays where it was
}

void RosterView::remove(int index) {
    const QSignalBlocker programChange(this);
    const bool removesTheSelection = item(index) && item(index)->isSelected();
    // Later items move down, and a selected later item keeps its selection.
    delete takeItem(index);
    // The list would move the selection to a neighbour; a list box's selection goes with its item.
    if (removesTheSelection)
        clearSelection();
}

void RosterView::removeAll() {
    const QSignalBlocker programChange(this);
    clear();
}

bool RosterView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        // The right button only opens the popup menu: the selection stays as it was.
        if (isRightButton(*static_cast<QMouseEvent*>(event))) {
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QListWidget::viewportEvent(event);
}

void RosterView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (!autoPopup)
        return;
    if (onPopup)
        onPopup();
    popupMenu.popup(event->globalPos());
}
