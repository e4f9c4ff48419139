// The local store's handlers: the working folder and its archiver, the channel scan, the
// schedule view and the refresh polling.
#include "form/function_module.h"
#include "form/now_page.h"
#include "form/unit1.h"
#include "platform/ttimer.h"
#include "settings/favourites.h"
#include "store/favourites.h"
#include "store/res.h"
#include "store/workdir.h"
#include "update/scripts.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

void TForm1::Button_ChuShiHuaClick() {
    WorkDir = workingFolderPath();
    CheckScriptFolder(WorkDir); // before anything is written into a folder the scripts can't name
    createDataFolder();
    createFolderOneLevel(WorkDir.chopped(1));
    ExtractResourceToFile(QStringLiteral("winrar"), QStringLiteral("exe"),
                          WorkDir + QStringLiteral("winrar.exe"));
}

namespace {

// The refresh tick's walk: an error leaves an empty listing, as LoadDataClick's guard does.
ChannelList ScanOrEmpty(const QString& folder, qsizetype expected) {
    try {
        return ScanChannelFolder(folder, expected);
    } catch (...) {
        return {};
    }
}

} // namespace

void TForm1::LoadDataClick() {
    TVList->clear();
    TVFilepathList->clear();
    filepathList->clear();
    const qsizetype expected = channels.paths.size();
    releaseInBackground(std::exchange(channels, {}));
    releaseInBackground(std::exchange(scanned_, {}));
    ChannelList found;
    try {
        QCoreApplication::processEvents();
        found = ScanChannelFolder(WorkDir, expected);
    } catch (...) {
        // The walk's errors are dropped: the lists stay empty.
    }
    showChannels(std::move(found));
}

// The three lists take the new listing together, each in one step, favourites first.
void TForm1::showChannels(ChannelList found) {
    ChannelList shown = std::exchange(channels, FavouritesFirst(found, WorkDir, favourites_));
    releaseInBackground(std::exchange(scanned_, std::move(found)));
    ++listingNumber_;
    showChannelOrder();
    // Only now that the lists hold none of the old listing is it sure to be freed there.
    releaseInBackground(std::move(shown));
    setStatusText(ChannelCountStatusText(channels.names.size()));
    showDataAge();
}

// Everything that lists the channels or points at them by position takes their present order.
void TForm1::showChannelOrder() {
    filepathList->setItems(channels.folders);
    TVFilepathList->setItems(channels.paths);
    TVList->setItems(markedChannelNames());
    applyChannelFilter();
    TabSheetNow->setChannels(channels, nowPageOrder());
    dropSearchIndex();
}

void TForm1::rescanInBackground(std::function<void(qsizetype)> shown) {
    const quint64 listing = listingNumber_;
    auto* walk = new QFutureWatcher<ChannelList>(this);
    connect(walk, &QFutureWatcherBase::finished, this, [this, walk, listing, shown] {
        walk->deleteLater();
        // Unless a rescan in between has shown a newer listing.
        if (listing == listingNumber_)
            showChannels(walk->result());
        shown(TVList->count());
    });
    walk->setFuture(
        QtConcurrent::run(&backgroundWork_, ScanOrEmpty, WorkDir, channels.paths.size()));
}

// 100,000 entries take a while to free.
void TForm1::releaseInBackground(ChannelList listing) {
    backgroundWork_.start([listing = std::move(listing)]() mutable { listing = {}; });
}

namespace {

const QString kFavouriteMark = QStringLiteral("★ ");

} // namespace

QStringList TForm1::markedChannelNames() const {
    if (favourites_.isEmpty())
        return channels.names;
    QStringList marked = channels.names;
    for (qsizetype i = 0; i < marked.size(); ++i)
        if (favourites_.contains(FavouriteKey(WorkDir, channels.paths[i])))
            marked[i].prepend(kFavouriteMark);
    return marked;
}

void TForm1::toggleFavourite() {
    const int row = TVList->currentRow();
    if (row < 0 || row >= channels.paths.size())
        return;
    const QString path = channels.paths[row];
    QSet<QString> changed = favourites_;
    const QString key = FavouriteKey(WorkDir, path);
    if (!changed.remove(key))
        changed.insert(key);
    SaveFavourites(changed);
    favourites_ = changed;
    // The channel moves, on 正在播出 too, and stays the current one.
    channels = FavouritesFirst(scanned_, WorkDir, favourites_);
    showChannelOrder();
    TVList->setCurrentRow(int(channels.paths.indexOf(path)));
    TVList->scrollTo(TVList->currentIndex());
}

void TForm1::applyChannelFilter() {
    const QString typed = ChannelFilterEdit->text();
    // New entries show all; a list that hides none needs no pass over its rows.
    if (typed.trimmed().isEmpty() && !filterHidesRows_)
        return;
    filterHidesRows_ = !typed.trimmed().isEmpty();
    for (int i = 0; i < channels.names.size(); ++i)
        TVList->setRowHidden(i, !ChannelMatchesFilter(channels.names[i], typed));
}
