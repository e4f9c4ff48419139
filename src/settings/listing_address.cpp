/*
 * Decides which listing and probe addresses the program uses: an environment variable comes first,
 * then the saved sources when they still parse without a problem, then the caller's built-in
 * address. Probes go to the root of the first source's server. The saved address itself is stored
 * trimmed, and ListingAddressProblem checks what the user types.
 */
#include "settings/listing_address.h"

#include "settings/listing_sources.h"
#include "settings/user_settings.h"

#include <QUrl>

namespace {

const QString kListingAddressKey = QStringLiteral("listing/address");

// The saved sources, one a line, when they can still be used (the file may have been edited), as
// the environment variable gives them.
QString usableSavedAddress() {
    // A problem in any one line makes the whole saved text unusable, so the built-in address is
    // used instead.
    const ParsedListingSources saved = ParseListingSources(SavedListingAddress().split(u'\n'));
    return saved.problem.isEmpty() ? EnvironmentSourcesText(saved.sources) : QString();
}

// The root of ADDRESS's server, whose answer tells that the network reaches it.
QString ServerRootOf(const QString& address) {
    // The scheme stays: it decides which proxy, if any, the probe goes to.
    const QUrl listing(address.trimmed());
    const QString scheme = listing.scheme().toLower();
    QUrl probe;
    probe.setScheme(scheme);
    probe.setHost(listing.host());
    // When the address gives no port, https gets 443 and any other scheme gets 80.
    probe.setPort(listing.port(scheme == u"https" ? 443 : 80));
    probe.setPath(QStringLiteral("/"));
    return probe.toString();
}

} // namespace

QString SavedListingAddress() {
    return UserSettings().value(kListingAddressKey).toString().trimmed();
}

void SaveListingAddress(const QString& address) {
    const QString trimmed = address.trimmed();
    KeepUserSetting(kListingAddressKey, trimmed.isEmpty() ? QVariant() : QVariant(trimmed),
                    QStringLiteral("无法保存列表地址到 %1"));
}

QString ListingAddressProblem(const QString& address) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return QStringLiteral("列表地址只能以 http:// 或 https:// 开头。");
    if (!url.isValid() || url.host().isEmpty() || trimmed.contains(u' '))
        return QStringLiteral("这不是一个完整的网址，例如 https://example.com/guide.xml.gz");
    if (!url.userInfo().isEmpty())
        return QStringLiteral("列表地址中不能含有用户名或密码。");
    return {};
}

QString ListingAddress(const QString& builtIn) {
    // The variable wins whenever it is set, even to an empty value.
    if (qEnvironmentVariableIsSet("TELMORA_LISTING_URL"))
        return qEnvironmentVariable("TELMORA_LISTING_URL");
    const QString saved = usableSavedAddress();
    return saved.isEmpty() ? builtIn : saved;
}

QString ProbeAddress(const QString& builtInProbe) {
    if (qEnvironmentVariableIsSet("TELMORA_PROBE_URL"))
        return qEnvironmentVariable("TELMORA_PROBE_URL");
    // Passing an empty built-in address gives no entries when neither the variable nor the saved
    // sources supply any, so the built-in probe is used.
    const QStringList entries = EnvironmentSourceEntries(ListingAddress(QString()));
    if (entries.isEmpty())
        return builtInProbe;
    const ParsedListingSource first = ParseListingSource(entries.first());
    return first.problem.isEmpty() ? ServerRootOf(first.source.address) : builtInProbe;
}

QString SourceProbeAddress(const QString& address) {
    if (qEnvironmentVariableIsSet("TELMORA_PROBE_URL"))
        return qEnvironmentVariable("TELMORA_PROBE_URL");
    return ServerRootOf(address);
}
