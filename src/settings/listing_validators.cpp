/*
 * Keeps one record of fetch validators in the "lastFetch" group of the user settings: the working
 * folder, the listing address (or the sources text), and either one set of validators or an array
 * of them, one per source. The Kept functions return the record only when both folder and address
 * equal what is asked, compared as exact strings. The Keep functions first remove the whole group,
 * so a single-source record and a many-source record replace each other. A keep with nothing to
 * store leaves no record. These writes are neither synced nor checked.
 */
#include "settings/listing_validators.h"

#include "settings/user_settings.h"

#include <algorithm>

namespace {

const QString kGroup = QStringLiteral("lastFetch");
const QString kSourcesArray = QStringLiteral("sources");

bool HoldsNone(const ListingValidators& validators) {
    return validators.etag.isEmpty() && validators.lastModified.isEmpty();
}

} // namespace

std::optional<ListingValidators> KeptListingValidators(const QString& workDir,
                                                       const QString& listingAddress) {
    QSettings settings = UserSettings();
    settings.beginGroup(kGroup);
    if (settings.value("folder").toString() != workDir ||
        settings.value("address").toString() != listingAddress)
        return std::nullopt;
    // Header values are written with fromLatin1 and read back with toLatin1, so their bytes come
    // back unchanged.
    ListingValidators kept{settings.value("resource").toString(),
                           settings.value("etag").toString().toLatin1(),
                           settings.value("lastModified").toString().toLatin1()};
    // A record missing its resource, or holding neither validator, counts as no record.
    if (kept.resource.isEmpty() || (kept.etag.isEmpty() && kept.lastModified.isEmpty()))
        return std::nullopt;
    return kept;
}

void KeepListingValidators(const QString& workDir, const QString& listingAddress,
                           const ListingValidators& validators) {
    QSettings settings = UserSettings();
    settings.remove(kGroup);
    if (HoldsNone(validators))
        return;
    settings.beginGroup(kGroup);
    settings.setValue("folder", workDir);
    settings.setValue("address", listingAddress);
    settings.setValue("resource", validators.resource);
    settings.setValue("etag", QString::fromLatin1(validators.etag));
    settings.setValue("lastModified", QString::fromLatin1(validators.lastModified));
}

QList<ListingValidators> KeptSourcesValidators(const QString& workDir, const QString& sources) {
    QSettings settings = UserSettings();
    settings.beginGroup(kGroup);
    if (settings.value("folder").toString() != workDir ||
        settings.value("address").toString() != sources)
        return {};
    QList<ListingValidators> kept;
    // A record written by KeepListingValidators has no array, so count is 0 and the result is
    // empty.
    const int count = settings.beginReadArray(kSourcesArray);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        kept.append({settings.value("resource").toString(),
                     settings.value("etag").toString().toLatin1(),
                     settings.value("lastModified").toString().toLatin1()});
        // One incomplete entry discards the whole list, so every source is fetched again.
        if (kept.last().resource.isEmpty() || HoldsNone(kept.last()))
            return {};
    }
    return kept;
}

void KeepSourcesValidators(const QString& workDir, const QString& sources,
                           const QList<ListingValidators>& validators) {
    QSettings settings = UserSettings();
    settings.remove(kGroup);
    // If any source gave no validators, nothing is kept: every source must be fetched anyway for
    // the merge.
    if (validators.isEmpty() || std::any_of(validators.begin(), validators.end(), HoldsNone))
        return;
    settings.beginGroup(kGroup);
    settings.setValue("folder", workDir);
    settings.setValue("address", sources);
    settings.beginWriteArray(kSourcesArray, int(validators.size()));
    for (int i = 0; i < validators.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue("resource", validators[i].resource);
        settings.setValue("etag", QString::fromLatin1(validators[i].etag));
        settings.setValue("lastModified", QString::fromLatin1(validators[i].lastModified));
    }
    settings.endArray();
}
