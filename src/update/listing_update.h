#pragma once

#include "http/tidhttp.h"
#include "platform/file_lock.h"
#include "platform/processes.h"
#include "platform/winexec.h"
#include "settings/listing_sources.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
class TTimer;
class UpdateView;

// The update of the channel files in one working folder, from the press of the update button
// to the complete list:
//   stage 1 (start): the working folder and its archiver, ending leftover helpers of this folder,
//     keeping the current channel files, the clean-up script, the download;
//   stage 2 (the extraction timer, 5 s after the transfer's end): the extraction script;
//   polling (the refresh timer, every second): rescans until the extraction script has ended,
//     then one final rescan.
// It never loses the user's schedules: an update that ends without new channel files puts the
// kept ones back, and one cut short by the program's end is rolled back at the next start (see
// kept_channels.h). It never overlaps itself, nor another program's update of the same folder:
// a press while one runs changes nothing. When the schedules in the folder came from the same
// address with validators, the fetch comes first and asks whether the listing changed: a 304
// ends the update there, with nothing in the folder touched.
// A listing address of several sources fetches them all before anything is touched: a source
// that fails is named in the status, and the update goes on with those that came; the first of
// them becomes the downloaded archive, the others wait beside the working folder, and a file
// there names them all to the archiver, which merges them.
class ListingUpdate : public QObject {
    Q_OBJECT
public:
    ListingUpdate(UpdateView& view, QString workDir, QObject* parent = nullptr);
    ~ListingUpdate() override;

    const QString& workDir() const { return workDir_; }
    // The download and probe addresses, read at the moment of use. The listing address may hold
    // several sources, separated by blanks, each with its time correction (listing_sources.h).
    QString listingUrl;
    QString probeUrl;
    // False while the listing address is a placeholder that never answers: a failed network
    // check then says that an address is needed.
    bool listingAddressSet = true;

    TIdHTTP http;
    TTimer* const extractionTimer;
    TTimer* const refreshTimer;

    // Stage 1. A press while an update runs is dropped, never nested.
    void start();
    // Writes and starts the clean-up script; raises when it can't be written.
    void startCleanupScript();
    // Writes and starts the extraction script, with the user's channel choice; raises when
    // either can't be written.
    void startExtractionScript();
    // The download: probe, transfer, save. Raises when the transfer or the save fails.
    void download();
    // Stage 2; deferred while stage 1 runs.
    void extractionStage();
    // One tick of the polling.
    void refreshTick();

    // The transfer's events.
    void workBegin(qint64 workCountMax);
    void work(qint64 workCount);
    void workEnd();
    void transferStatus();

    // The user quits: a running stage 1 is abandoned at once, the scripts end with all they
    // started, and the kept files are put back; nothing half-written is kept.
    void abandon();
    // At start-up: puts back the files an update that never finished had kept.
    void recoverInterrupted();
    // True from the press until the update has ended, well or not.
    bool isRunning() const { return lock_.isLocked(); }
    // How many presses have begun an update.
    quint64 updatesBegun() const { return runNumber_; }

    // The statuses of its own.
    static const QString kAlreadyRunning;
    static const QString kDownloadFailed;
    static const QString kExtractionFailed;
    static const QString kUpdateComplete;
    static const QString kKeepFailed;
    static const QString kListingUnchanged;

private:
    // What a fetch of the listing brought.
    enum class Fetched { Listing, Unchanged, WebPage };
    // One source of a listing address that holds several, fetched before anything is touched.
    struct SourceFetch {
        ListingSource source;
        QString file;           // its download beside the working folder, once it came whole
        bool unchanged = false; // it answered that it did not change
        QString failure;        // the status the update would end with, had it been the only one
        HttpValidators validators;
    };

    static void endLeftoverHelpers(const OwnHelpers& helpers);
    std::optional<HttpValidators> knownValidators() const;
    bool fetchedChangedListing(const HttpValidators& validators);
    void keepAndDownload();
    bool networkReachable(const QString& probe);
    Fetched fetchListing(StagedFile& staged, const QString& address,
                         const HttpValidators& validators);
    bool plannedSources();
    QString fetchAddress() const;
    bool fetchedEverySource();
    void fetchSource(qsizetype position, const HttpValidators& validators);
    void placeFetchedSources(const QString& archive);
    void noteSingleSource();
    QString withSourcesNote(const QString& status) const;
    // The extraction script's environment settings that name the channel choice's file and the
    // sources file.
    QByteArray writeChannelChoice() const;
    QByteArray writeGuideSources() const;
    void restoreQuietly();
    void endStageOne();
    void awaitCleanup();
    void pause(int ms);
    void throwIfAbandoned() const;
    void judgeRescan(bool scriptEnded, bool overdue, qsizetype channels);
    void stopPolling();
    void finish(bool brought, const QString& status);
    void commitWithValidators();
    // The window usable again with STATUS on the status line; the update is over.
    void showEnd(const QString& status);
    void showProgress();

    UpdateView& view_;
    const QString workDir_;
    const int pauseDivisor_;
    FileLock lock_;
    StartedProcess cleanupScript_;
    StartedProcess extractionScript_;
    std::unique_ptr<QSocketNotifier> scriptEnd_;
    QElapsedTimer pollingClock_;
    QString failureStatus_;
    QString keepFailure_; // why the channel files could not be kept
    // The listing fetched before anything was touched, until it takes its place.
    std::unique_ptr<StagedFile> fetchedFirst_;
    bool fetchCameFirst_ = false;
    bool unchanged_ = false;
    // The fetch's address and its reply's validators, kept once the new channels are committed.
    QString fetchedFrom_;
    HttpValidators fetchedValidators_;
    // The sources of a listing address that holds several or a time correction; empty for one
    // plain address, fetched as it stands.
    QList<ListingSource> sources_;
    std::vector<SourceFetch> sourceFetches_; // with several sources
    QByteArray sourcesText_;                 // the sources file's text once the archive is saved
    QString routeFailure_;                   // why a secure connection could not be made
    quint64 runNumber_ = 0;                  // counts the presses that began an update
    int progressPosition_ = 0;
    int progressMaximum_ = 100;
    bool stageOneRunning_ = false;
    bool tickDeferred_ = false;
    bool rescanning_ = false;
    bool tickPending_ = false;
    bool keeping_ = false;
    bool archiveSaved_ = false;
    bool abandoned_ = false;
    bool outcomeInPlace_ = false; // the new or the kept files are in place; the list is coming
};
