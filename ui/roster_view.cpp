#include "roster_view.h"

#include "chat/texts.h"
#include "platform/cp932.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

namespace {

QString awayMark() {
    return cp932::toUnicode(texts::AwayMark);
}

// Items are 13 pixels high, as the font of the original design fills them; a Japanese font of
// the same pixel size whose lines are taller gets its own line height, so that names never touch.
// A text too long for the view is cut in its name, never in its away mark: the mark is what the
// user looks for.
class RosterItems : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(),
                std::max(RosterView::ItemHeight, option.fontMetrics.height())};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem shown = option;
        initStyleOption(&shown, index);
        shown.text = fitted(shown);
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, view);
    }

    // The text as drawn in an item of the option's size.
    QString shownText(QStyleOptionViewItem option, const QModelIndex& index) const {
        initStyleOption(&option, index);
        return fitted(option);
    }

private:
    QString fitted(const QStyleOptionViewItem& item) const {
        const QString mark = awayMark();
        if (!item.text.endsWith(mark))
            return item.text;
        const QWidget* view = item.widget;
        const QStyle* style = view ? view->style() : QApplication::style();
        // The style draws the text inside its rectangle, a margin on either side.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, view);
        // An item is as wide as the widest text, but only the view's width of it is seen.
        if (const auto* list = qobject_cast<const QListView*>(view))
            textRect.setRight(std::min(textRect.right(), list->viewport()->rect().right()));
        const int room = textRect.width() - 2 * margin;
        if (item.fontMetrics.horizontalAdvance(item.text) <= room)
            return item.text;
        const QString name = item.text.chopped(mark.size());
        const int markWidth = item.fontMetrics.horizontalAdvance(mark);
        return item.fontMetrics.elidedText(name, Qt::ElideRight, std::max(0, room - markWidth)) + mark;
    }
};

bool isRightButton(const QMouseEvent& event) {
    return event.button() == Qt::RightButton || event.buttons().testFlag(Qt::RightButton);
}

} // namespace

RosterView::RosterView(QMenu& popupMenu, QWidget* parent) : QListWidget(parent), popupMenu(popupMenu) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setItemDelegate(new RosterItems(this));
    // Every text fits the view's width, a long name cut: nothing to scroll to.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (onUserSelection)
            onUserSelection();
    });
}

int RosterView::selection() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// The whole text is also the item's tool tip, for a name that the view cuts.
void RosterView::addText(const QString& text) {
    const QSignalBlocker programChange(this);
    addItem(text);
    item(count() - 1)->setToolTip(text);
}

void RosterView::setText(int index, const QString& text) {
    if (QListWidgetItem* entry = item(index)) {
        entry->setText(text); // the selection stays where it was
        entry->setToolTip(text);
    }
}

QString RosterView::shownText(int index) const {
    const QListWidgetItem* entry = item(index);
    if (!entry)
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualItemRect(entry);
    return static_cast<const RosterItems*>(itemDelegate())->shownText(option, indexFromItem(entry));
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

void RosterView::select(int index) {
    const QSignalBlocker programChange(this);
    setCurrentRow(index);
}

bool RosterView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        // The right button selects the item under the pointer, as in every desktop list, so that
        // the popup menu acts on the participant pointed at; on empty space the selection stays.
        // It neither drags nor extends a selection.
        const auto& mouse = *static_cast<QMouseEvent*>(event);
        if (!isRightButton(mouse))
            break;
        if (event->type() == QEvent::MouseButtonPress)
            if (QListWidgetItem* pointedAt = itemAt(mouse.position().toPoint()))
                setCurrentItem(pointedAt);
        event->accept();
        return true;
    }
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

// Shift+F10 opens the popup menu as the Menu key does, at the current item, as on every desktop.
void RosterView::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_F10 || event->modifiers() != Qt::ShiftModifier)
        return QListWidget::keyPressEvent(event);
    const QRect at = currentItem() ? visualItemRect(currentItem()) : viewport()->rect();
    const QPoint position = viewport()->mapTo(this, at.center());
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, position, mapToGlobal(position));
    QCoreApplication::sendEvent(this, &menu);
}
