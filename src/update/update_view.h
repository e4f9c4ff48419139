#pragma once

#include <QString>
#include <functional>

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
    // The same without holding up the window: the walk may run on another thread, and SHOWN
    // gets the count once the list is shown. Here it is rescan(), at once.
    virtual void rescanInBackground(std::function<void(qsizetype)> shown) { shown(rescan()); }
    // Repaints what changed while the transfer blocks the thread.
    virtual void repaint() = 0;
    // Tells the user why the update could not go on where only they can mend it (a certificate,
    // a redirect, a proxy): the window's error box.
    virtual void showError(const QString& message) = 0;
};
