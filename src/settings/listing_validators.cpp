#include "settings/listing_validators.h"

#include "settings/user_settings.h"

namespace {

const QString kGroup = QStringLiteral("lastFetch");

} // namespace

std::optional<ListingValidators> KeptListingValidators(const QString& workDir,
                                                       const QString& listingAddress) {
    QSettings settings = UserSettings();
    settings.beginGroup(kGroup);
    if (settings.value("folder").toString() != workDir ||
        settings.value("address").toString() != listingAddress)
        return std::nullopt;
    ListingValidators kept{settings.value("resource").toString(),
                           settings.value("etag").toString().toLatin1(),
                           settings.value("lastModified").toString().toLatin1()};
    if (kept.resource.isEmpty() || (kept.etag.isEmpty() && kept.lastModified.isEmpty()))
        return std::nullopt;
    return kept;
}

void KeepListingValidators(const QString& workDir, const QString& listingAddress,
                           const ListingValidators& validators) {
    QSettings settings = UserSettings();
    settings.remove(kGroup);
    if (validators.etag.isEmpty() && validators.lastModified.isEmpty())
        return;
    settings.beginGroup(kGroup);
    settings.setValue("folder", workDir);
    settings.setValue("address", listingAddress);
    settings.setValue("resource", validators.resource);
    settings.setValue("etag", QString::fromLatin1(validators.etag));
    settings.setValue("lastModified", QString::fromLatin1(validators.lastModified));
}
