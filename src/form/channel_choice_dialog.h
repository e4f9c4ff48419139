#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// "选择频道...": the channels known, each with a check box; the next update unpacks only the
// checked channels of a guide. Every channel checked keeps no choice at all, so that channels a
// guide adds later come too. OK saves the choice; with none checked the dialog stays open.
class ChannelChoiceDialog : public QDialog {
    Q_OBJECT
public:
    // KNOWN: the channels listed now; those remembered from earlier choices are added.
    explicit ChannelChoiceDialog(const QStringList& known, QWidget* parent = nullptr);

    QLineEdit* filterEdit = nullptr;
    QListWidget* channelList = nullptr;
    QPushButton* allButton = nullptr;
    QPushButton* noneButton = nullptr;
    QLabel* messageLabel = nullptr;

    void accept() override;

private:
    void applyFilter();
    void checkShown(bool checked);
};
