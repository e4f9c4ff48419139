#pragma once

#include <QString>

// What the update shows and asks of the window; a test stands in for it without one.
class UpdateView {
public:
    virtual ~UpdateView() = default;

    virtual void setStatusText(const QString& text) = 0;
    virtual void showProgress(int position, int maximum) = 0;
    virtual void setWaitPanelVisible(bool visible) = 0;
    virtual void setPageControlEnabled(bool enabled) = 0;
    virtual void setUpdateButtonEnabled(bool enabled) = 0;
    // Makes the working folder and writes the archiver into it; raises when it can't.
    virtual void prepareWorkingFolder() = 0;
    // Rescans the working folder, shows the channel list and its count; returns the count.
    virtual qsizetype rescan() = 0;
    // Repaints what changed while the transfer blocks the thread.
    virtual void repaint() = 0;
};
