#pragma once

#include "settings/auto_refresh_setting.h"

#include <QGroupBox>

class QComboBox;
class QSpinBox;
class QTimeEdit;

// The setting "自动更新" as the listing address dialog shows it: how (off, at start, daily),
// the age that makes schedules old at start, the daily time. Each field is reached with Tab;
// only the field the chosen way uses is enabled.
class AutoRefreshBox : public QGroupBox {
    Q_OBJECT
public:
    explicit AutoRefreshBox(const AutoRefreshSetting& setting, QWidget* parent = nullptr);

    AutoRefreshSetting setting() const;

    QComboBox* modeBox = nullptr;
    QSpinBox* maxAgeBox = nullptr;
    QTimeEdit* dailyAtEdit = nullptr;

private:
    void enableFields();
};
