#include "form/tlistbox.h"

#include <QAbstractListModel>

// The texts of a list box, one row each, shown and never edited in place.
class TListBoxModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(items_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
            return {};
        return items_.at(index.row());
    }
    const QStringList& items() const { return items_; }
    // A copy of a string list shares its entries, so this is one step at any size.
    void setItems(const QStringList& items) {
        beginResetModel();
        items_ = items;
        endResetModel();
    }

private:
    QStringList items_;
};

namespace {

// Rows laid out per pass of the event loop; a few milliseconds' work.
constexpr int kLayoutBatch = 5000;

} // namespace

TListBox::TListBox(QWidget* parent) : QListView(parent), model_(new TListBoxModel(this)) {
    setModel(model_);
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(kLayoutBatch);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

int TListBox::count() const {
    return int(model_->items().size());
}

const QStringList& TListBox::items() const {
    return model_->items();
}

void TListBox::setItems(const QStringList& items) {
    // As a list box does, losing the current entry is reported before the entries change.
    selectionModel()->clear();
    model_->setItems(items);
}

void TListBox::clear() {
    setItems({});
}

int TListBox::currentRow() const {
    return currentIndex().row();
}

void TListBox::setCurrentRow(int row) {
    setCurrentIndex(model_->index(row));
}

// Focus arriving by the keyboard makes the first row current without selecting it: undone, so
// that the first arrow key selects the first row rather than the second.
void TListBox::focusInEvent(QFocusEvent* event) {
    const bool hadCurrent = currentIndex().isValid();
    QListView::focusInEvent(event);
    if (!hadCurrent && currentIndex().isValid() && !selectionModel()->isSelected(currentIndex()))
        selectionModel()->clearCurrentIndex();
}
