#pragma once

#include "store/reminders.h"

#include <QHash>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

// Tells reminders through the desktop's notification service (org.freedesktop.Notifications on
// the session bus). The bus is first spoken to at the first notification, so the program's
// start never waits for it. Each notification carries the action "打开", also as the default
// action (a click on the notification), which reports the reminder back through opened().
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    // Tells REMINDER at NOW.
    void notify(const Reminder& reminder, const QDateTime& now);

    // The texts of REMINDER's notification at NOW: the start's day is named when it is not
    // today. Markup-aware servers get the body escaped.
    static QString Summary(const Reminder& reminder, const QDateTime& now);
    static QString Body(const Reminder& reminder, const QDateTime& now, bool markup);

signals:
    // The user chose "打开" (or clicked) on REMINDER's notification.
    void opened(const Reminder& reminder);
    // No notification service answered: said once, with the reason.
    void unavailable(const QString& reason);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Waiting {
        Reminder reminder;
        QDateTime now;
    };
    enum class State { Unasked, Asking, Ready, Unavailable };
    State state_ = State::Unasked;
    bool markup_ = false;
    bool toldUnavailable_ = false;
    QList<Waiting> waiting_;
    QHash<uint, Reminder> shown_;

    void askCapabilities();
    void send(const Waiting& waiting);
    void fail(const QString& reason);
};
