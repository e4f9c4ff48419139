#include "update/listing_update.h"

#include "http/content_sink.h"
#include "http/failure_cause.h"
#include "http/probe.h"
#include "platform/guide_channels.h"
#include "platform/processes.h"
#include "platform/ttimer.h"
#include "platform/whole_file.h"
#include "settings/chosen_channels.h"
#include "settings/listing_address.h"
#include "settings/listing_validators.h"
#include "store/workdir.h"
#include "update/kept_channels.h"
#include "update/scripts.h"
#include "update/update_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <unistd.h>
#include <utility>

namespace {

// The pause between the end of a transfer and the extraction script.
constexpr int kExtractionDelayMs = 5000;
// Stage 1's pauses: before the keep, and after the clean-up script's start.
constexpr int kBeforeKeepMs = 100;
constexpr int kAfterCleanupStartMs = 500;
constexpr int kRefreshIntervalMs = 1000;
// How long stage 1 waits for its clean-up script before it ends it: the script must be gone
// before the new archive lands, and a stuck one must not hold the update for good.
constexpr int kCleanupScriptWaitMs = 10000;
// The last resort for an extraction script that never ends.
constexpr qint64 kPollingBoundMs = 10 * 60 * 1000;
// How often a blocking wait lets the window's messages through, so the user can always quit.
constexpr int kResponsiveSliceMs = 20;
// The interpreter's exit status when a program line (the archiver) failed; below it, only
// built-in commands failed, such as a del that found nothing.
constexpr int kInterpreterProgramFailed = 3;

// The update's fixed pauses are divided by this; only tests set it, to run many updates fast.
int testPauseDivisor() {
    const int divisor = qEnvironmentVariableIntValue("TELMORA_TEST_PAUSE_DIVISOR");
    return divisor > 1 ? divisor : 1;
}

// The lock lies beside the working folder, like the keep and the journal: nothing an archive
// holds or a script deletes can reach it.
QString updateLockPath(const QString& workDir) {
    return workDir.chopped(1) + QStringLiteral(".lock");
}

// A folder the update can go on in: it exists and may be written.
bool isUsableFolder(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0 &&
           QFileInfo(folder).isDir();
}

// Whether the folder still holds channel files where an update leaves them, at its top: only
// then can a listing that did not change stand for what the folder holds.
bool holdsChannelFiles(const QString& workDir) {
    QDirIterator files(workDir,
                       {QStringLiteral("*txt"), QStringLiteral("*TXT"), QStringLiteral("*Txt")},
                       QDir::Files | QDir::Hidden);
    return files.hasNext();
}

int clampedToInt(qint64 value) {
    return int(std::clamp<qint64>(value, 0, INT_MAX));
}

// The sources of a listing address of several, and their downloads, lie beside the working
// folder, like the keep: no archive entry or script can reach them.
QString guideSourcesPath(const QString& workDir) {
    return QFileInfo(workDir.chopped(1) + QStringLiteral(".sources")).absoluteFilePath();
}
QString sourceDownloadsFolder(const QString& workDir) {
    return guideSourcesPath(workDir) + QStringLiteral(".d/");
}

// The sources file and the downloads go once the update is over: they hold nothing that is
// not in the listing's servers. A link in the folder's place goes without being followed.
void dropSourceDownloads(const QString& workDir) {
    QFile::remove(guideSourcesPath(workDir));
    const QString folder = sourceDownloadsFolder(workDir).chopped(1);
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir())
        QFile::remove(folder);
    else
        QDir(folder).removeRecursively();
}

// One line of the sources file: where the source's download is ("*": the archive itself), how
// its times are corrected, its address.
struct GuideSourceLine {
    QString path;
    QString correction;
    QString address;
};

// The sources file's text; raises when a field would hold what separates them.
QByteArray guideSourcesText(const QList<GuideSourceLine>& lines) {
    QStringList text;
    for (const GuideSourceLine& line : lines) {
        for (const QString& field : {line.path, line.correction, line.address})
            if (field.contains(u'\t') || field.contains(u'\n') || field.contains(u'\r'))
                throw TelmoraError(
                    QStringLiteral("A source can't be named to the archiver: %1").arg(field));
        text << line.path + u'\t' + line.correction + u'\t' + line.address;
    }
    return text.join(u'\n').toUtf8();
}

} // namespace

const QString ListingUpdate::kAlreadyRunning = QStringLiteral("数据更新已在进行中,请稍后...");
const QString ListingUpdate::kDownloadFailed = QStringLiteral("下载失败,原有数据已保留");
const QString ListingUpdate::kExtractionFailed = QStringLiteral("解压失败,原有数据已保留");
const QString ListingUpdate::kUpdateComplete = QStringLiteral("全部数据更新完毕...");
const QString ListingUpdate::kKeepFailed = QStringLiteral("无法保留原有数据,更新未进行");
const QString ListingUpdate::kListingUnchanged = QStringLiteral("节目数据已是最新");

ListingUpdate::ListingUpdate(UpdateView& view, QString workDir, QObject* parent)
    : QObject(parent), extractionTimer(new TTimer(this)), refreshTimer(new TTimer(this)),
      view_(view), workDir_(std::move(workDir)), pauseDivisor_(testPauseDivisor()) {
    extractionTimer->setEnabled(false);
    extractionTimer->setInterval(0);
    refreshTimer->setEnabled(false);
    refreshTimer->setInterval(kRefreshIntervalMs);
    extractionTimer->OnTimer = [this] { extractionStage(); };
    refreshTimer->OnTimer = [this] { refreshTick(); };
    http.OnStatus = [this](TIdStatus, const QString&) { transferStatus(); };
    http.OnWorkBegin = [this](qint64 workCountMax) { workBegin(workCountMax); };
    http.OnWork = [this](qint64 workCount) { work(workCount); };
    http.OnWorkEnd = [this] { workEnd(); };
    // The transfer blocks the thread: what it changes is repainted, and a quit gets through.
    http.OnRepaint = [this] {
        view_.repaint();
        QCoreApplication::processEvents();
        throwIfAbandoned();
    };
}

ListingUpdate::~ListingUpdate() = default;

void ListingUpdate::start() {
    // One update at a time: a press while any part of one runs changes nothing. Once its outcome
    // is in place and only its list is still coming, a press begins the next one.
    if (stageOneRunning_ || (isRunning() && !outcomeInPlace_))
        return;
    const QScopedValueRollback running(stageOneRunning_, true);
    ++runNumber_;
    outcomeInPlace_ = false;
    archiveSaved_ = false;
    tickDeferred_ = false;
    failureStatus_ = kDownloadFailed;
    keepFailure_.clear();
    fetchCameFirst_ = false;
    unchanged_ = false;
    fetchedFrom_.clear();
    fetchedValidators_ = {};
    sourceFetches_.clear();
    sourcesText_.clear();
    routeFailure_.clear();
    try {
        createFolderOneLevel(workDir_.chopped(1));
        // A lock that can't be taken, whatever the reason, refuses the update.
        if (!lock_.isLocked() &&
            lock_.tryLock(updateLockPath(workDir_)) != FileLock::Result::Taken) {
            view_.setStatusText(kAlreadyRunning);
            return;
        }
        if (!plannedSources()) {
            // Nothing is touched; the status line says which source can't serve.
            fetchCameFirst_ = true;
        } else if (sources_.size() > 1) {
            if (fetchedEverySource())
                keepAndDownload();
        } else {
            const std::optional<HttpValidators> known = knownValidators();
            if (!known || fetchedChangedListing(*known))
                keepAndDownload();
        }
    } catch (const HttpRouteError& error) {
        routeFailure_ = error.message();
    } catch (...) {
        // The outcome is judged below; the status line says what went wrong.
    }
    endStageOne();
    if (!routeFailure_.isEmpty() && !abandoned_)
        view_.showError(kDownloadFailed + QStringLiteral("\n\n") + routeFailure_);
}

// Reads the listing address's sources. One plain address is fetched as it stands; several, or
// one with a time correction, must all be sound: false, with the status naming the one that is
// not, when any can't serve (a correction mistyped in the environment would otherwise bring
// times the user never asked for).
bool ListingUpdate::plannedSources() {
    sources_.clear();
    const QStringList entries = EnvironmentSourceEntries(listingUrl);
    if (entries.size() <= 1 && !listingUrl.contains(u'#'))
        return true;
    const ParsedListingSources parsed = ParseListingSources(entries);
    if (!parsed.problem.isEmpty()) {
        failureStatus_ =
            WithCause(kDownloadFailed, entries[parsed.problemAt] + u'：' + parsed.problem);
        return false;
    }
    sources_ = parsed.sources;
    return true;
}

QString ListingUpdate::fetchAddress() const {
    return sources_.isEmpty() ? listingUrl : sources_.first().address;
}

// Fetches every source before anything is touched, each after a network check of its own
// server. True when at least one brought a listing; then those that answered that they did
// not change are fetched again in full, as the merge needs every source's content (keeping
// their last downloads instead would double the schedules' room on disk for good). False
// when none did: every source that answered was unchanged (the update ends as for one such
// listing), or all failed (the status says why the first one did).
bool ListingUpdate::fetchedEverySource() {
    fetchCameFirst_ = true;
    view_.setWaitPanelVisible(true);
    view_.setPageControlEnabled(false);
    QCoreApplication::processEvents();
    throwIfAbandoned();
    dropSourceDownloads(workDir_);
    if (!QDir().mkdir(sourceDownloadsFolder(workDir_),
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    const QList<ListingValidators> known = listingAddressSet && holdsChannelFiles(workDir_)
                                               ? KeptSourcesValidators(workDir_, listingUrl)
                                               : QList<ListingValidators>();
    for (qsizetype i = 0; i < sources_.size(); ++i) {
        sourceFetches_.emplace_back().source = sources_[i];
        const bool ask = known.size() == sources_.size();
        fetchSource(
            i, ask ? HttpValidators{QUrl(known[i].resource), known[i].etag, known[i].lastModified}
                   : HttpValidators{});
    }
    const auto came = [](const SourceFetch& fetch) { return !fetch.file.isEmpty(); };
    if (std::none_of(sourceFetches_.begin(), sourceFetches_.end(), came)) {
        unchanged_ = std::any_of(sourceFetches_.begin(), sourceFetches_.end(),
                                 [](const SourceFetch& fetch) { return fetch.unchanged; });
        failureStatus_ = sourceFetches_.front().failure;
        return false;
    }
    for (qsizetype i = 0; i < qsizetype(sourceFetches_.size()); ++i)
        if (std::exchange(sourceFetches_[i].unchanged, false))
            fetchSource(i, {});
    routeFailure_.clear();
    // Should a later step fail before the keep, the listing could not be unpacked.
    failureStatus_ = kExtractionFailed;
    return true;
}

// Fetches the source at POSITION into the downloads folder, asking with VALIDATORS whether it
// changed. A failure is the source's alone: it is noted, and the others are fetched.
void ListingUpdate::fetchSource(qsizetype position, const HttpValidators& validators) {
    SourceFetch& fetch = sourceFetches_[position];
    failureStatus_ = kDownloadFailed;
    try {
        if (!networkReachable(SourceProbeAddress(fetch.source.address))) {
            fetch.failure = failureStatus_;
            return;
        }
        StagedFile staged(sourceDownloadsFolder(workDir_), QString::number(position + 1));
        const Fetched fetched = fetchListing(staged, fetch.source.address, validators);
        fetch.unchanged = fetched == Fetched::Unchanged;
        if (fetched == Fetched::WebPage)
            fetch.failure = failureStatus_;
        if (fetched != Fetched::Listing)
            return;
        staged.Commit();
        fetch.file = sourceDownloadsFolder(workDir_) + QString::number(position + 1);
        fetch.validators = fetchedValidators_;
    } catch (const HttpRouteError& error) {
        // Told in a box only should no source come; the status names the source anyway.
        if (routeFailure_.isEmpty())
            routeFailure_ = fetch.source.address + u'\n' + error.message();
        fetch.failure = failureStatus_;
    } catch (const TelmoraError&) {
        throwIfAbandoned();
        fetch.failure = failureStatus_;
    }
}

// The status with the sources that failed named after it, when some did.
QString ListingUpdate::withSourcesNote(const QString& status) const {
    QStringList failed;
    for (const SourceFetch& fetch : sourceFetches_)
        if (!fetch.failure.isEmpty())
            failed << fetch.source.address;
    if (failed.isEmpty())
        return status;
    return WithCause(status, QStringLiteral("%1 个来源中 %2 个失败：%3")
                                 .arg(sourceFetches_.size())
                                 .arg(failed.size())
                                 .arg(failed.join(u'、')));
}

// The validators of the fetch that brought what the folder holds, when it was of this address.
std::optional<HttpValidators> ListingUpdate::knownValidators() const {
    if (!listingAddressSet || !holdsChannelFiles(workDir_))
        return std::nullopt;
    const std::optional<ListingValidators> kept = KeptListingValidators(workDir_, listingUrl);
    if (!kept)
        return std::nullopt;
    return HttpValidators{QUrl(kept->resource), kept->etag, kept->lastModified};
}

// Asks for the listing with VALIDATORS before anything is touched. True when a changed listing
// came, to take its place once the old files are kept; false when the update ends here: the
// listing is unchanged (a 304), or the fetch failed and the status line says why.
bool ListingUpdate::fetchedChangedListing(const HttpValidators& validators) {
    fetchCameFirst_ = true;
    view_.setWaitPanelVisible(true);
    view_.setPageControlEnabled(false);
    QCoreApplication::processEvents();
    throwIfAbandoned();
    if (!networkReachable(probeUrl))
        return false;
    fetchedFirst_ = std::make_unique<StagedFile>(workDir_, QLatin1String(kArchiveName));
    const Fetched fetched = fetchListing(*fetchedFirst_, fetchAddress(), validators);
    unchanged_ = fetched == Fetched::Unchanged;
    if (fetched != Fetched::Listing)
        return false;
    // Should a later step fail before the keep, the listing could not be unpacked.
    failureStatus_ = kExtractionFailed;
    return true;
}

// Stage 1 from the working folder on: keeps the channel files, clears the folder, downloads.
void ListingUpdate::keepAndDownload() {
    view_.prepareWorkingFolder();
    view_.setWaitPanelVisible(true);
    EnableDebugPrivilege(true);
    const OwnHelpers helpers = ProgramHelpers(workDir_);
    endLeftoverHelpers(helpers);
    pause(kBeforeKeepMs / pauseDivisor_);
    try {
        KeepChannelFiles(workDir_);
    } catch (const TelmoraError& error) {
        keepFailure_ = error.message();
        throw;
    }
    keeping_ = true;
    // The list of a guide's channels goes with the files the clean-up deletes: a listing
    // that brings no guide must not find it.
    QFile::remove(workDir_ + QLatin1String(kGuideChannelsFile));
    startCleanupScript();
    pause(kAfterCleanupStartMs / pauseDivisor_);
    awaitCleanup();
    view_.setPageControlEnabled(false);
    download();
}

// The script ends before the archiver it may start next.
void ListingUpdate::endLeftoverHelpers(const OwnHelpers& helpers) {
    TerminateProcessesByName(QStringLiteral("cmd.exe"), helpers);
    TerminateProcessesByName(QStringLiteral("winrar.exe"), helpers);
}

void ListingUpdate::endStageOne() {
    // A listing fetched first that never took its place goes.
    fetchedFirst_.reset();
    if (!keeping_) {
        dropSourceDownloads(workDir_);
        // Nothing was touched (the listing is unchanged, the fetch that came first failed, the
        // archiver could not be written, a file could not be kept): nothing to undo.
        if (fetchCameFirst_) {
            extractionTimer->setInterval(0);
            extractionTimer->setEnabled(false);
            if (keepFailure_.isEmpty()) {
                showEnd(unchanged_ ? kListingUnchanged : failureStatus_);
                return;
            }
        }
        if (keepFailure_.isEmpty()) {
            lock_.unlock();
            return;
        }
        showEnd(kKeepFailed);
        if (!abandoned_)
            view_.showError(kKeepFailed + QStringLiteral("\n\n") + keepFailure_);
        return;
    }
    if (!abandoned_ && archiveSaved_ && extractionTimer->Enabled()) {
        // A tick that came due meanwhile runs now that stage 1 is over.
        if (std::exchange(tickDeferred_, false))
            QTimer::singleShot(0, this, &ListingUpdate::extractionStage);
        return;
    }
    extractionTimer->setInterval(0);
    extractionTimer->setEnabled(false);
    if (archiveSaved_)
        QFile::remove(workDir_ + QLatin1String(kArchiveName));
    finish(false, failureStatus_);
}

// The archiver learns the user's channel choice from a file beside the working folder, out of
// the scripts' reach, which the extraction script's environment names; the script's lines stay
// as they are. Without a choice the variable is empty and every channel is unpacked.
QByteArray ListingUpdate::writeChannelChoice() const {
    const QString path = workDir_.chopped(1) + QStringLiteral(".channels");
    const QByteArray text = ChosenChannelsText(ChosenChannels());
    QFile::remove(path);
    if (text.isEmpty())
        return QByteArray(kChannelChoiceVariable) + '=';
    WriteWholeFile(path, text, 0600);
    return QByteArray(kChannelChoiceVariable) + '=' + QFile::encodeName(path);
}

// The sources of a listing address of several, or of one with a time correction, reach the
// archiver the same way. Without them the variable is empty and the archive stands alone.
QByteArray ListingUpdate::writeGuideSources() const {
    const QString path = guideSourcesPath(workDir_);
    QFile::remove(path);
    if (sourcesText_.isEmpty())
        return QByteArray(kGuideSourcesVariable) + '=';
    WriteWholeFile(path, sourcesText_, 0600);
    return QByteArray(kGuideSourcesVariable) + '=' + QFile::encodeName(path);
}

void ListingUpdate::startCleanupScript() {
    const QString path = workDir_ + QStringLiteral("Del.bat");
    WriteScriptFile(path, CleanupScriptText(workDir_));
    cleanupScript_ = WinExec(path);
}

void ListingUpdate::startExtractionScript() {
    const QString path = workDir_ + QStringLiteral("J.bat");
    // The bound counts from the first attempt, so that a stage that can't start ends too.
    if (!pollingClock_.isValid())
        pollingClock_.start();
    WriteScriptFile(path, ExtractionScriptText(workDir_));
    extractionScript_ = WinExec(path, {writeChannelChoice(), writeGuideSources()});
    // The polling's final rescan comes as soon as the script ends, not at the next tick.
    if (extractionScript_.endNotifier() >= 0) {
        scriptEnd_ = std::make_unique<QSocketNotifier>(extractionScript_.endNotifier(),
                                                       QSocketNotifier::Read);
        connect(scriptEnd_.get(), &QSocketNotifier::activated, this, [this] {
            scriptEnd_->setEnabled(false);
            if (refreshTimer->Enabled())
                refreshTick();
        });
    }
}

// The clean-up must be over before the new archive lands, or it could delete it. One that
// outlives the bound is ended, so that it can't.
void ListingUpdate::awaitCleanup() {
    QElapsedTimer waited;
    waited.start();
    while (!cleanupScript_.waitForEnd(kResponsiveSliceMs)) {
        QCoreApplication::processEvents();
        throwIfAbandoned();
        if (waited.elapsed() >= kCleanupScriptWaitMs) {
            cleanupScript_.kill();
            break;
        }
    }
}

void ListingUpdate::pause(int ms) {
    QElapsedTimer waited;
    waited.start();
    for (qint64 left = ms; left > 0; left = ms - waited.elapsed()) {
        QThread::msleep(ulong(std::min<qint64>(left, kResponsiveSliceMs)));
        QCoreApplication::processEvents();
        throwIfAbandoned();
    }
}

void ListingUpdate::throwIfAbandoned() const {
    if (abandoned_)
        throw TelmoraError(QStringLiteral("The update was abandoned"));
}

void ListingUpdate::download() {
    QCoreApplication::processEvents();
    throwIfAbandoned();
    if (!fetchedFirst_ && sourceFetches_.empty() && !networkReachable(probeUrl))
        return;
    // Only the working folder is looked at, where the archive is saved.
    const QString archive = workDir_ + QLatin1String(kArchiveName);
    if (QFileInfo(archive).isFile()) {
        failureStatus_ = QStringLiteral("您要下载的文件已经存在!");
        view_.setStatusText(failureStatus_);
        return;
    }
    if (!sourceFetches_.empty()) {
        placeFetchedSources(archive);
        return;
    }
    if (fetchedFirst_) {
        // The clean-up is over: the listing fetched before it takes its name now.
        const std::unique_ptr<StagedFile> fetched = std::move(fetchedFirst_);
        fetched->Commit();
        archiveSaved_ = true;
        noteSingleSource();
        return;
    }
    // The content goes to a temporary file as it arrives; only a whole one takes the name.
    StagedFile staged(workDir_, QLatin1String(kArchiveName));
    if (fetchListing(staged, fetchAddress(), {}) != Fetched::Listing)
        return;
    staged.Commit();
    archiveSaved_ = true;
    noteSingleSource();
}

// The clean-up is over: the first source that came becomes the archive the extraction script
// unpacks, so that the script stays as it is; the sources file names the others.
void ListingUpdate::placeFetchedSources(const QString& archive) {
    QList<GuideSourceLine> lines;
    for (const SourceFetch& fetch : sourceFetches_) {
        if (fetch.file.isEmpty())
            continue;
        const QString path = lines.isEmpty() ? QStringLiteral("*") : fetch.file;
        lines.append({path, fetch.source.correction, fetch.source.address});
    }
    const QByteArray text = guideSourcesText(lines);
    const auto first = std::find_if(sourceFetches_.begin(), sourceFetches_.end(),
                                    [](const SourceFetch& fetch) { return !fetch.file.isEmpty(); });
    if (std::rename(QFile::encodeName(first->file).constData(),
                    QFile::encodeName(archive).constData()) != 0)
        throw TelmoraError(QStringLiteral("The listing could not take its place"));
    archiveSaved_ = true;
    sourcesText_ = text;
}

// One source with a time correction: the archiver learns it as a sources file of one line.
void ListingUpdate::noteSingleSource() {
    if (!sources_.isEmpty())
        sourcesText_ =
            guideSourcesText({{QStringLiteral("*"), sources_[0].correction, sources_[0].address}});
}

// The network check, probing PROBE; when it fails, the status line says so.
bool ListingUpdate::networkReachable(const QString& probe) {
    // The check lets messages through while it waits, so a quit gets through.
    const auto keepResponsive = [this] {
        QCoreApplication::processEvents();
        throwIfAbandoned();
    };
    QString cause;
    if (InternetCheckConnection(probe, kProbeTimeoutMs, ProxySettings::FromEnvironment(),
                                keepResponsive, &cause))
        return true;
    failureStatus_ = WithCause(QStringLiteral("网络未连接!"),
                               listingAddressSet ? cause : kNoListingAddressCause);
    view_.setStatusText(failureStatus_);
    return false;
}

// Fetches the listing into STAGED, asking with VALIDATORS whether it changed, the update button
// disabled meanwhile. Raises when the fetch fails; the status to end with is then in
// failureStatus_, as it is when a web page came instead of a listing.
ListingUpdate::Fetched ListingUpdate::fetchListing(StagedFile& staged, const QString& address,
                                                   const HttpValidators& validators) {
    view_.setUpdateButtonEnabled(false);
    // Whatever happens, a file that is not a whole listing is removed and then the button
    // enabled again.
    bool listing = false;
    const auto cleanUp = qScopeGuard([&] {
        if (!listing)
            staged.Abort();
        view_.setUpdateButtonEnabled(true);
    });
    QCoreApplication::processEvents();
    throwIfAbandoned();
    ContentStart content(staged);
    FetchResult result;
    fetchedFrom_ = listingUrl;
    try {
        result = http.Get(address, content, validators);
    } catch (const TelmoraError& error) {
        failureStatus_ = WithCause(kDownloadFailed, FetchFailureCause(error));
        throw;
    }
    if (result.notModified)
        return Fetched::Unchanged;
    // A web page would only fail to unpack: the update ends here and says why.
    if (LooksLikeWebPage(content.bytes())) {
        failureStatus_ = WithCause(kExtractionFailed, kWebPageCause);
        return Fetched::WebPage;
    }
    fetchedValidators_ = result.validators;
    listing = true;
    return Fetched::Listing;
}

void ListingUpdate::extractionStage() {
    if (stageOneRunning_) {
        tickDeferred_ = true;
        return;
    }
    try {
        startExtractionScript();
        refreshTimer->setEnabled(true);
        view_.setPageControlEnabled(true);
        extractionTimer->setInterval(0);
        extractionTimer->setEnabled(false);
    } catch (...) {
        // The timer stays armed and the stage runs again at the next tick, unless the folder is
        // gone or closed to writing (which no retry mends) or the bound has run out.
        if (isUsableFolder(workDir_) && pollingClock_.elapsed() <= kPollingBoundMs)
            return;
        extractionTimer->setInterval(0);
        extractionTimer->setEnabled(false);
        finish(false, kExtractionFailed);
    }
}

void ListingUpdate::refreshTick() {
    // One rescan at a time; a tick that comes meanwhile follows as soon as it has ended.
    if (rescanning_) {
        tickPending_ = true;
        return;
    }
    // A folder removed or closed to writing meanwhile: what the script unpacks can't be trusted.
    if (!isUsableFolder(workDir_)) {
        finish(false, kExtractionFailed);
        return;
    }
    // Taken as the rescan begins: its list is final only when the script had ended before.
    const bool scriptEnded = !extractionScript_.isRunning();
    const bool overdue = pollingClock_.isValid() && pollingClock_.elapsed() > kPollingBoundMs;
    rescanning_ = true;
    view_.rescanInBackground([this, scriptEnded, overdue](qsizetype channels) {
        rescanning_ = false;
        if (refreshTimer->Enabled())
            judgeRescan(scriptEnded, overdue, channels);
        if (std::exchange(tickPending_, false) && refreshTimer->Enabled())
            refreshTick();
    });
}

void ListingUpdate::judgeRescan(bool scriptEnded, bool overdue, qsizetype channels) {
    if (!scriptEnded && !overdue)
        return;
    if (!scriptEnded) {
        // Its last rescan above can't be trusted: whatever it unpacked is judged incomplete.
        finish(false, kExtractionFailed);
        return;
    }
    const std::optional<int> status = extractionScript_.exitStatus();
    const bool extracted = status && *status < kInterpreterProgramFailed;
    if (extracted && channels > 0)
        finish(true, kUpdateComplete);
    else
        finish(false, kExtractionFailed);
}

void ListingUpdate::stopPolling() {
    refreshTimer->setEnabled(false);
    scriptEnd_.reset();
    pollingClock_.invalidate();
}

// Ends the update: with the new channel files when it BROUGHT them, else with the kept ones
// back in place; either way with the whole list shown, the window usable and STATUS on the
// status line.
void ListingUpdate::finish(bool brought, const QString& status) {
    stopPolling();
    // Nothing the update started may write into the folder once its outcome is decided.
    cleanupScript_.kill();
    extractionScript_.kill();
    dropSourceDownloads(workDir_);
    if (keeping_) {
        keeping_ = false;
        try {
            if (brought)
                commitWithValidators();
            else
                RestoreChannelFiles(workDir_);
        } catch (const TelmoraError&) {
            // A commit that can't be recorded leaves the kept set the one to trust; a restore
            // that can't be done leaves the keep and its journal for the next start.
            if (brought) {
                brought = false;
                restoreQuietly();
            }
        }
    }
    outcomeInPlace_ = true;
    if (abandoned_ || brought) {
        showEnd(status);
        return;
    }
    // The kept schedules are back; the update ends once they are listed, and listing 100,000
    // of them must not hold up the window. A press meanwhile has begun a new update, which ends
    // on its own.
    view_.rescanInBackground([this, status, run = runNumber_](qsizetype) {
        if (run == runNumber_)
            showEnd(status);
    });
}

// The new channels become the folder's set, and the validators they came with its record: the
// next fetch of the address may ask whether they changed. The old record goes first, so that
// whenever the program ends no record describes a set the folder does not hold.
void ListingUpdate::commitWithValidators() {
    KeepListingValidators(workDir_, fetchedFrom_, {});
    CommitNewChannels(workDir_);
    // A listing without validators, or from the built-in address, leaves nothing to ask with.
    if (!listingAddressSet)
        return;
    if (sourceFetches_.empty()) {
        KeepListingValidators(workDir_, fetchedFrom_,
                              {fetchedValidators_.address.toString(), fetchedValidators_.etag,
                               fetchedValidators_.lastModified});
        return;
    }
    // Schedules that lack a source that failed can't be asked about as if they were whole.
    QList<ListingValidators> validators;
    for (const SourceFetch& fetch : sourceFetches_) {
        if (fetch.file.isEmpty())
            return;
        validators.append({fetch.validators.address.toString(), fetch.validators.etag,
                           fetch.validators.lastModified});
    }
    KeepSourcesValidators(workDir_, fetchedFrom_, validators);
}

void ListingUpdate::showEnd(const QString& status) {
    if (!abandoned_) {
        view_.setStatusText(withSourcesNote(status));
        view_.setWaitPanelVisible(false);
        view_.setPageControlEnabled(true);
        view_.setUpdateButtonEnabled(true);
    }
    lock_.unlock();
}

void ListingUpdate::workBegin(qint64 workCountMax) {
    // A new maximum below the position moves the position down to it.
    progressMaximum_ = clampedToInt(workCountMax);
    progressPosition_ = std::clamp(progressPosition_, 0, progressMaximum_);
    showProgress();
}

void ListingUpdate::work(qint64 workCount) {
    progressPosition_ = int(std::min<qint64>(workCount, progressMaximum_));
    showProgress();
}

void ListingUpdate::showProgress() {
    view_.showProgress(progressPosition_, progressMaximum_);
}

void ListingUpdate::workEnd() {
    view_.setStatusText(QStringLiteral("下载完毕,程序正在更新本地数据请稍后..."));
    // A timer already counting down keeps its countdown: equal values change nothing.
    extractionTimer->setInterval(kExtractionDelayMs / pauseDivisor_);
    extractionTimer->setEnabled(true);
}

void ListingUpdate::transferStatus() {
    view_.setStatusText(QStringLiteral("正在更新数请稍后..."));
}

void ListingUpdate::abandon() {
    abandoned_ = true;
    // Stage 1 ends itself at its next look at the flag. Later, the scripts end here and the
    // kept files are back before the window closes.
    if (!stageOneRunning_ && keeping_) {
        extractionTimer->setInterval(0);
        extractionTimer->setEnabled(false);
        finish(false, kExtractionFailed);
    }
}

void ListingUpdate::restoreQuietly() {
    try {
        RestoreChannelFiles(workDir_);
    } catch (const TelmoraError&) {
        // The keep and its journal stay; the next start puts them back.
    }
}

void ListingUpdate::recoverInterrupted() {
    // Another program's update of this folder may hold the kept files right now.
    FileLock probe;
    if (probe.tryLock(updateLockPath(workDir_)) != FileLock::Result::Taken)
        return;
    // The helpers of an update that was killed may still be writing into the folder.
    if (QFileInfo::exists(UpdateJournalPath(workDir_)))
        endLeftoverHelpers(ProgramHelpers(workDir_));
    dropSourceDownloads(workDir_);
    try {
        RecoverKeptChannels(workDir_);
    } catch (const TelmoraError&) {
        // What could not be put back stays kept, with its journal, for the next start.
    }
}
