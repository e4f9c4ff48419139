#pragma once

#include <QListView>
#include <QStringList>

class TListBoxModel;

// A list box: a column of texts with at most one current entry. Its entries are replaced all at
// once, in one step whatever their number, and the view lays them out in batches between other
// events, so a list of 100,000 entries never holds up the window.
class TListBox : public QListView {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent = nullptr);

    int count() const;
    const QStringList& items() const;
    // Replaces every entry by ITEMS; nothing is current afterwards.
    void setItems(const QStringList& items);
    void clear();

    int currentRow() const;
    void setCurrentRow(int row);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    TListBoxModel* model_;
};
