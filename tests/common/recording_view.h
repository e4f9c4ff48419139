#pragma once

#include "store/channel_scan.h"
#include "store/workdir.h"
#include "update/update_view.h"

#include <QFile>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <functional>

// What the window would show of an update, recorded, so that a test runs the update without one.
class RecordingView : public UpdateView {
public:
    // ARCHIVER, where given, is the program written into the working folder as its archiver.
    explicit RecordingView(QString workDir, QString archiver = {})
        : workDir_(std::move(workDir)), archiver_(std::move(archiver)) {}

    QString status;
    int progressPosition = 0; // the bar as the window starts it
    int progressMaximum = 100;
    bool waitPanel = false;
    bool pageControl = true;
    bool updateButton = true;
    ChannelList list;

    void setStatusText(const QString& text) override { status = text; }
    void showProgress(int position, int maximum) override {
        progressPosition = position;
        progressMaximum = maximum;
    }
    void setWaitPanelVisible(bool visible) override { waitPanel = visible; }
    void setPageControlEnabled(bool enabled) override { pageControl = enabled; }
    void setUpdateButtonEnabled(bool enabled) override { updateButton = enabled; }
    void prepareWorkingFolder() override {
        createFolderOneLevel(workDir_.chopped(1));
        if (archiver_.isEmpty())
            return;
        QFile::remove(workDir_ + "winrar.exe");
        QVERIFY(QFile::copy(archiver_, workDir_ + "winrar.exe"));
    }
    qsizetype rescan() override {
        list = ScanChannelFolder(workDir_);
        return list.paths.size();
    }
    // As the window's, the polling's list arrives a while after its tick, so that ticks (the
    // timer's, the script's end) come while a rescan runs.
    void rescanInBackground(std::function<void(qsizetype)> shown) override {
        const ChannelList found = ScanChannelFolder(workDir_);
        QTimer::singleShot(kRescanMs, &lifetime_, [this, found, shown] {
            list = found;
            shown(found.paths.size());
        });
    }
    void repaint() override {}
    void showError(const QString& message) override { error = message; }
    QString error; // the error box's text, if one was shown

private:
    static constexpr int kRescanMs = 100;
    QString workDir_;
    QString archiver_;
    QObject lifetime_;
};
