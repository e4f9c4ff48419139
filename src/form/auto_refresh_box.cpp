/*
 * Builds the three fields from a given setting and reads them back as one setting. The combo box
 * carries each mode as its int item data, and setting() turns the current data back into the enum.
 * enableFields() reads the mode through setting() each time the choice changes.
 */
#include "form/auto_refresh_box.h"

#include <QComboBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QTimeEdit>

AutoRefreshBox::AutoRefreshBox(const AutoRefreshSetting& setting, QWidget* parent)
    : QGroupBox(QStringLiteral("自动更新"), parent) {
    setObjectName(QStringLiteral("AutoRefreshBox"));
    auto* layout = new QFormLayout(this);

    modeBox = new QComboBox(this);
    modeBox->setObjectName(QStringLiteral("modeBox"));
    modeBox->addItem(QStringLiteral("关闭"), int(AutoRefreshMode::Off));
    modeBox->addItem(QStringLiteral("启动时(节目数据较旧时)"), int(AutoRefreshMode::AtStart));
    modeBox->addItem(QStringLiteral("每天定时"), int(AutoRefreshMode::Daily));
    // The item is picked by its data, not by its position, so the items' order can change without
    // breaking this.
    modeBox->setCurrentIndex(modeBox->findData(int(setting.mode)));
    layout->addRow(QStringLiteral("更新方式:"), modeBox);

    maxAgeBox = new QSpinBox(this);
    maxAgeBox->setObjectName(QStringLiteral("maxAgeBox"));
    maxAgeBox->setRange(AutoRefreshSetting::kMinAgeHours, AutoRefreshSetting::kMaxAgeHours);
    maxAgeBox->setSuffix(QStringLiteral(" 小时"));
    // Set after setRange, so a stored age outside the range is clamped to the nearest bound.
    maxAgeBox->setValue(setting.maxAgeHours);
    layout->addRow(QStringLiteral("启动时数据超过:"), maxAgeBox);

    dailyAtEdit = new QTimeEdit(setting.dailyAt, this);
    dailyAtEdit->setObjectName(QStringLiteral("dailyAtEdit"));
    dailyAtEdit->setDisplayFormat(QStringLiteral("HH:mm"));
    layout->addRow(QStringLiteral("每天更新时间:"), dailyAtEdit);

    connect(modeBox, &QComboBox::currentIndexChanged, this, &AutoRefreshBox::enableFields);
    // Called once here so the enabled fields match the starting mode before any change signal
    // arrives.
    enableFields();
}

AutoRefreshSetting AutoRefreshBox::setting() const {
    return {AutoRefreshMode(modeBox->currentData().toInt()), maxAgeBox->value(),
            dailyAtEdit->time()};
}

void AutoRefreshBox::enableFields() {
    const AutoRefreshMode mode = setting().mode;
    maxAgeBox->setEnabled(mode == AutoRefreshMode::AtStart);
    dailyAtEdit->setEnabled(mode == AutoRefreshMode::Daily);
}
