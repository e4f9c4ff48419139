/*
 * Lists channel names gathered from the caller, the remembered channels and the saved choice, each
 * with a check box. The filter hides rows, and the two buttons check or uncheck only the rows
 * still shown. accept() reads every row, hidden or not, then saves the choice and remembers the
 * names. A refusal keeps the dialog open with its reason in the red line.
 */
#include "form/channel_choice_dialog.h"

#include "form/dialog_parts.h"
#include "platform/error.h"
#include "settings/chosen_channels.h"
#include "store/favourites.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

ChannelChoiceDialog::ChannelChoiceDialog(const QStringList& known, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ChannelChoiceDialog"));
    setWindowTitle(QStringLiteral("选择频道"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("只更新勾选的频道：下次“更新列表”时，节目指南中未勾选频道的节目不再写入。"
                       "全部勾选即更新全部频道。zip/rar 频道列表总是全部更新。"),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    filterEdit = new QLineEdit(this);
    filterEdit->setObjectName(QStringLiteral("filterEdit"));
    filterEdit->setPlaceholderText(QStringLiteral("筛选频道"));
    filterEdit->setClearButtonEnabled(true);
    layout->addWidget(filterEdit);

    const QStringList chosen = ChosenChannels();
    const QSet<QString> chosenSet(chosen.begin(), chosen.end());
    // Example: known {A, B}, remembered {B, C} and chosen {D} give A, B, C, D once empties and
    // duplicates are removed and the list is sorted, so a chosen channel that isn't listed now
    // still appears.
    QStringList names = known + RememberedChannels() + chosen;
    names.removeAll(QString());
    names.removeDuplicates();
    names.sort();
    channelList = new QListWidget(this);
    channelList->setObjectName(QStringLiteral("channelList"));
    channelList->setMinimumSize(320, 300);
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, channelList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // An empty saved choice stands for all channels, so every box then starts checked;
        // otherwise only the saved names are checked.
        item->setCheckState(chosen.isEmpty() || chosenSet.contains(name) ? Qt::Checked
                                                                         : Qt::Unchecked);
    }
    // Gives the list a current row, so arrow keys and Space act on a row as soon as the list has
    // focus.
    channelList->setCurrentRow(0);
    layout->addWidget(channelList);

    auto* row = new QHBoxLayout;
    allButton = new QPushButton(QStringLiteral("全选"), this);
    noneButton = new QPushButton(QStringLiteral("全不选"), this);
    row->addWidget(allButton);
    row->addWidget(noneButton);
    row->addStretch();
    layout->addLayout(row);

    messageLabel = NewRefusalLabel(this);
    layout->addWidget(messageLabel);
    layout->addWidget(NewOkCancelButtons(this));

    connect(filterEdit, &QLineEdit::textChanged, this, &ChannelChoiceDialog::applyFilter);
    connect(allButton, &QPushButton::clicked, this, [this] { checkShown(true); });
    connect(noneButton, &QPushButton::clicked, this, [this] { checkShown(false); });
    // The keyboard goes from the filter straight down into the list.
    setTabOrder(filterEdit, channelList);
    channelList->setFocus();
}

void ChannelChoiceDialog::applyFilter() {
    for (int i = 0; i < channelList->count(); ++i) {
        QListWidgetItem* item = channelList->item(i);
        // Each change re-tests every row against the whole filter text; ChannelMatchesFilter
        // decides what matches.
        item->setHidden(!ChannelMatchesFilter(item->text(), filterEdit->text()));
    }
}

// "全选" and "全不选" act on the channels the filter shows.
void ChannelChoiceDialog::checkShown(bool checked) {
    for (int i = 0; i < channelList->count(); ++i)
        if (QListWidgetItem* item = channelList->item(i); !item->isHidden())
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void ChannelChoiceDialog::accept() {
    QStringList all;
    QStringList checked;
    for (int i = 0; i < channelList->count(); ++i) {
        // Hidden rows count too: a filter narrows what is shown, never the saved choice.
        all.append(channelList->item(i)->text());
        if (channelList->item(i)->checkState() == Qt::Checked)
            checked.append(all.back());
    }
    QString problem;
    // With an empty list, nothing checked is the same as everything checked, so an empty choice is
    // saved.
    if (checked.isEmpty() && !all.isEmpty())
        problem = QStringLiteral("请至少勾选一个频道。");
    else
        try {
            // Every channel checked is no choice: a guide's new channels come too.
            SaveChosenChannels(checked.size() == all.size() ? QStringList() : checked);
            // Runs only if SaveChosenChannels did not throw; a failure in either call becomes the
            // refusal message.
            RememberChannels(all);
        } catch (const TelmoraError& error) {
            problem = error.message();
        }
    if (!problem.isEmpty()) {
        ShowRefusal(messageLabel, problem);
        return;
    }
    QDialog::accept();
}
