/*
 * Shows reminders as desktop notifications through the freedesktop notification service on the
 * session bus. Reminders passed to notify wait in waiting_ until GetCapabilities has answered,
 * which also tells whether bodies must be escaped; then send puts each out as an asynchronous
 * Notify call. The id each Notify returns maps to its reminder in shown_, so the service's
 * ActionInvoked signal becomes opened() and NotificationClosed drops the entry. A failed call goes
 * through fail, which drops whatever waits; the next notify asks the service again.
 */
#include "notify/desktop_notifier.h"

#include "store/schedule.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLocale>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Action keys, matched again in onActionInvoked.
const QString kOpenAction = QStringLiteral("open");
const QString kDefaultAction = QStringLiteral("default");

QDBusMessage Call(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

// Formats the start by NOW's local day: the clock time alone on the same day, a prefixed clock
// time on the next day, else ScheduleMomentText's form. At 23:50, a start at 00:10 falls on the
// next day and gets the prefix.
QString StartText(const QDateTime& start, const QDateTime& now) {
    const QDateTime local = start.toLocalTime();
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return local.toString(QStringLiteral("HH:mm"));
    if (local.date() == today.addDays(1))
        return local.toString(QStringLiteral("明天 HH:mm"));
    return ScheduleMomentText(local);
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

QString DesktopNotifier::Summary(const Reminder& reminder, const QDateTime& now) {
    // Both arguments are filled in one pass, so a "%1" inside a title stays as text.
    return QStringLiteral("%1 %2").arg(StartText(reminder.start, now), reminder.title);
}

QString DesktopNotifier::Body(const Reminder& reminder, const QDateTime& now, bool markup) {
    const QString body =
        QStringLiteral("%1 · %2 开始").arg(reminder.channelName, StartText(reminder.start, now));
    // Names come from downloaded listings: to a server that reads markup they are text.
    return markup ? body.toHtmlEscaped() : body;
}

void DesktopNotifier::notify(const Reminder& reminder, const QDateTime& now) {
    const Waiting waiting{reminder, now};
    switch (state_) {
    case State::Ready:
        send(waiting);
        return;
    case State::Unavailable:
        // The service may have started since (a desktop session that came up late).
        state_ = State::Unasked;
        [[fallthrough]];
    case State::Unasked:
        waiting_.append(waiting);
        askCapabilities();
        return;
    // A question is already out; its answer sends what waits here.
    case State::Asking:
        waiting_.append(waiting);
        return;
    }
}

void DesktopNotifier::askCapabilities() {
    state_ = State::Asking;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the failure is reported at once, with a fixed reason when the bus
    // gives none.
    if (!bus.isConnected()) {
        fail(bus.lastError().message().isEmpty() ? QStringLiteral("没有会话总线")
                                                 : bus.lastError().message());
        return;
    }
    // Subscribed before any Notify goes out, so no action on a later notification is missed.
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(uint, uint)));
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(Call(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        // Deleted later, not at once, because the watcher is the one emitting finished.
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        if (reply.isError()) {
            fail(reply.error().message());
            return;
        }
        // Only servers that list body-markup get escaped bodies; see Body.
        markup_ = reply.value().contains(QStringLiteral("body-markup"));
        state_ = State::Ready;
        // The queue is swapped for an empty one before the sends, so it holds nothing once Ready.
        for (const Waiting& waiting : std::exchange(waiting_, {}))
            send(waiting);
    });
}

void DesktopNotifier::send(const Waiting& waiting) {
    QDBusMessage call = Call(QStringLiteral("Notify"));
    // Keys and labels alternate; under the notification spec the default key is what a click on
    // the notification invokes.
    const QStringList actions{kDefaultAction, QStringLiteral("打开"), kOpenAction,
                              QStringLiteral("打开")};
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("example.ostrel.Telmora"));
    hints.insert(QStringLiteral("category"), QStringLiteral("x-telmora.reminder"));
    // In the spec's order: app name, replaces id 0 for a new notification, icon, summary, body,
    // actions, hints, and -1 for the server's own expiry.
    call << QStringLiteral("Telmora") << uint(0) << QStringLiteral("telmora")
         << Summary(waiting.reminder, waiting.now) << Body(waiting.reminder, waiting.now, markup_)
         << actions << hints << int(-1);
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, reminder = waiting.reminder] {
                watcher->deleteLater();
                const QDBusPendingReply<uint> reply = *watcher;
                // A failed Notify also sets Unavailable, so the next notify asks for the
                // capabilities again.
                if (reply.isError())
                    fail(reply.error().message());
                else
                    shown_.insert(reply.value(), reminder);
            });
}

void DesktopNotifier::fail(const QString& reason) {
    state_ = State::Unavailable;
    waiting_.clear();
    // unavailable() is emitted once per notifier, however often the service fails.
    if (toldUnavailable_)
        return;
    toldUnavailable_ = true;
    emit unavailable(reason);
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action) {
    const auto shown = shown_.constFind(id);
    // The signal can carry ids this notifier did not send; only ids in shown_ with one of the two
    // known keys count.
    if (shown == shown_.cend() || (action != kOpenAction && action != kDefaultAction))
        return;
    emit opened(*shown);
}

void DesktopNotifier::onNotificationClosed(uint id, uint) {
    // Entries go when the service closes the notification; the close reason is not used.
    shown_.remove(id);
}
