#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The validators ("ETag", "Last-Modified") of the fetch that brought the schedules a working
// folder now holds, kept in the user's settings so that the next fetch of the same listing
// address can ask whether anything changed. There is one record, the last committed update's:
// it holds for that working folder and that listing address only, so schedules fetched from
// another address (or into another folder) are never taken for current.
struct ListingValidators {
    QString resource;        // the address whose reply gave them: the listing's, or its redirect's
    QByteArray etag;         // empty when the reply had none
    QByteArray lastModified; // empty when the reply had none
};

// The record for a fetch of LISTINGADDRESS into WORKDIR, when the last committed update was one.
std::optional<ListingValidators> KeptListingValidators(const QString& workDir,
                                                       const QString& listingAddress);

// After an update of WORKDIR from LISTINGADDRESS committed: keeps VALIDATORS as the record, or,
// when they hold neither value, drops the record. Best effort: a record that can't be written
// only costs the next fetch its question.
void KeepListingValidators(const QString& workDir, const QString& listingAddress,
                           const ListingValidators& validators);

// The same record for a listing address that holds several sources (SOURCES, as the update was
// given them), one set of validators per source in their order; empty when the last committed
// update was not one of these sources, or when any source gave none (it has to be fetched
// anyway, and so then have the others, for the merge).
QList<ListingValidators> KeptSourcesValidators(const QString& workDir, const QString& sources);
void KeepSourcesValidators(const QString& workDir, const QString& sources,
                           const QList<ListingValidators>& validators);
