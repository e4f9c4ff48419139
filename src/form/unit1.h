#pragma once

#include "form/first_exposure.h"
#include "form/tlistbox.h"
#include "store/channel_scan.h"
#include "store/guide_details.h"
#include "store/programme_search.h"
#include "store/schedule.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QTextEdit>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QModelIndex;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QUrl;
class QThread;
class QTimer;
class QTreeWidget;
class QGroupBox;
class TTimer;
class ClickableLabel;
class TIdHTTP;
class ListingUpdate;
class UpdateView;
class QCloseEvent;
class NowPage;
class Anchoring;
class AutoRefresh;
class ReminderKeeper;
class QSystemTrayIcon;
struct Reminder;

// The working folder with its trailing '/', empty until Button_ChuShiHuaClick first runs.
extern QString WorkDir;

// The one window. Every control is a member with its described name, also set as objectName.
// Handlers raise TelmoraError; those reached from a signal go through one guard that shows the
// error box. "Clicking in code" is a direct call of the handler.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // When FormCreate's work on the working folder (the archiver, the channel list) and the
    // filling of the pages behind the first one run: within construction, or, for the program's
    // start, once the window has first been shown.
    enum class StartUp { Immediate, AfterFirstShown };
    explicit TForm1(QWidget* parent = nullptr, StartUp startUp = StartUp::Immediate);
    ~TForm1() override;

    // The client area that holds every control at its described place when it is 625 x 548 (at
    // 12-pixel fonts); it grows with the window, and the controls keep to their edges.
    QWidget* client = nullptr;

    // How many times larger than the described 12 pixels the fonts and the controls are: the
    // desktop's font size where that is larger, unless the user keeps the described size.
    qreal fontScale() const { return fontScale_; }

    // Controls, in the order the window creates them.
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    ClickableLabel* Image1 = nullptr;
    ClickableLabel* Label4 = nullptr;
    ClickableLabel* Label6 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* Button3 = nullptr;
    QStatusBar* SB = nullptr;
    QLabel* SBPanel0 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    TListBox* TVList = nullptr;
    QPlainTextEdit* TVListBox = nullptr;
    QPlainTextEdit* ProgrammeDetailsBox = nullptr; // below TVListBox
    QLabel* GroupBox_ShengJITiShi = nullptr;
    QWidget* TabSheet2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label5 = nullptr;
    ClickableLabel* Label8 = nullptr;
    ClickableLabel* Label9 = nullptr;
    ClickableLabel* Label10 = nullptr;
    ClickableLabel* Label11 = nullptr;
    ClickableLabel* Label12 = nullptr;
    QLineEdit* Edit_Ver = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QPushButton* LoadData = nullptr;
    TListBox* filepathList = nullptr;
    TListBox* TVFilepathList = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* ButtonDowndate = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Button_DelFile = nullptr;
    QPushButton* Button_ChuShiHua = nullptr;

    // Added beside the described controls: the programme search page after the three described
    // pages, and the age of the schedules on the right of the status bar.
    QWidget* TabSheet4 = nullptr;
    QLineEdit* ProgrammeSearchEdit = nullptr;
    QLabel* ProgrammeSearchSummary = nullptr;
    QTreeWidget* ProgrammeSearchResults = nullptr;
    QLabel* DataAgeLabel = nullptr;
    // Above the channel list: shows only the channels whose name holds what is typed.
    QLineEdit* ChannelFilterEdit = nullptr;
    // The page "正在播出" behind the first: each channel's programme on at a chosen moment.
    NowPage* TabSheetNow = nullptr;
    // Beside "更新列表": sets the listing address, as the button's context menu does.
    QPushButton* ButtonListingAddress = nullptr;

    // The wall clock the schedule view and the search read; tests set their own.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    // The update of the working folder; the update's handlers below forward to it.
    std::unique_ptr<ListingUpdate> update;
    // Components without a window, owned by the update.
    TIdHTTP* IdHTTP1 = nullptr;
    TTimer* Timerjieyasuo = nullptr;
    TTimer* Timer_ChuShiHua = nullptr;
    // Refreshes the schedules without being asked, once started (the program starts it).
    AutoRefresh* autoRefresh = nullptr;

    // The listed channels in the order the first page shows them, favourites first.
    const ChannelList& channelsInDisplayOrder() const { return channels; }

    // The user's reminders; made with the pages behind the first.
    ReminderKeeper* reminders = nullptr;
    // Sets a reminder of the programme at the caret's line of the schedule, at the current row
    // of the search results or of "正在播出", or removes it (提醒我, Ctrl+R).
    void toggleReminderAtScheduleLine();
    void toggleReminderAtSearchRow();
    void toggleReminderAtNowRow();
    // A whole new listing is in place: the reminders are matched to it.
    void updateBroughtNewSchedules();
    // The dialog "提醒" (Ctrl+Shift+R).
    void showReminderDialog();
    // Shows the channel of REMINDER on the first page at its programme, the window in front.
    void openReminder(const Reminder& reminder);
    // The tray icon while closing the window has left Telmora in the tray.
    QSystemTrayIcon* trayIcon() const { return trayIcon_; }

    // The status line: panel 0 of SB.
    QString statusText() const;

    // Web links.
    void Label4Click();
    void Label6Click();
    void Label8Click();
    void Label9Click();
    void Label10Click();
    void Label11Click();
    void Label12Click();
    void Button1Click();
    void Image1Click();

    // Local store.
    void LoadDataClick();
    void Timer_ChuShiHuaTimer();
    // Waits until the work begun off the window's thread (walks, file times, releases of old
    // listings) has ended; its results still reach the window through its event loop.
    void waitForBackgroundWork() { backgroundWork_.waitForDone(); }

    // Update.
    void ButtonDowndateClick();
    void IdHTTP1WorkBegin(qint64 AWorkCountMax);
    void IdHTTP1Work(qint64 AWorkCount);

    // The status line's text (tests clear it before they look for a new one).
    void setStatusText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab follow the window's own tab order.
    bool focusNextPrevChild(bool next) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The window's side of the update reaches the handlers and the status line below.
    friend class WindowUpdateView;

    // What the last scan found, favourites first; TVList, TVFilepathList and filepathList show it.
    ChannelList channels;

    // Start-up and exit.
    void FormCreate();
    void Button3Click();

    // Local store.
    void Button_ChuShiHuaClick();
    void TVListClick();
    // The refresh polling's rescan: the walk runs on a worker thread, so the window stays
    // responsive however many channels there are; when it ends, the three lists and the status
    // line take its listing together and SHOWN gets the count.
    void rescanInBackground(std::function<void(qsizetype)> shown);
    // Hands ADDRESS to the user's browser; the status line says when none could be started.
    void openInBrowser(const QUrl& address);
    // Opens the page of HOST tagged with the version in Edit_Ver.
    void openVersionTagged(const char* host);
    // Makes the current channel of TVList a favourite, or no longer one (收藏, Ctrl+D).
    void toggleFavourite();
    // Hides the channels that the text of ChannelFilterEdit does not match.
    void applyChannelFilter();

    // The schedule view's mark on the programme on now, the search, the data age.
    void markProgrammeOnNow(bool scrollToIt);
    void showSelectedProgrammeDetails();
    void searchProgrammes();
    void openSearchResult(int resultRow);
    // Shows CHANNEL (index into channels) on the first page with its line LINE selected (none
    // when -1).
    void openChannelAtLine(qsizetype channel, qsizetype line);
    // The channels in the order "正在播出" lists them (indexes into channels).
    QList<qsizetype> nowPageOrder() const;
    void showDataAge();

    // Update.
    void Button_DelFileClick();
    // Enables or disables CONTROL for the update. Disabled while it holds the focus, it hands
    // the focus to no other control (Qt would pass it on, down to a link that Enter then opens);
    // the focus comes back to the channel list as soon as that can take it.
    void setEnabledDuringUpdate(QWidget* control, bool enabled);

    QList<QWidget*> tabOrder_;
    qreal fontScale_ = 1.0;
    // Place the controls as the client area, and the pages with the page control, change size.
    Anchoring* clientAnchoring_ = nullptr;
    Anchoring* pageAnchoring_ = nullptr;
    void offerDescribedFontSize();
    void offerChannelChoice();
    void anchorControls();
    void anchorBackPages();

    // What the update shows in this window.
    std::unique_ptr<UpdateView> updateView_;

    // Walks, file times and releases of old listings run here, off the window's thread. Not
    // the application's shared pool: the painting of the window borrows that one's threads.
    QThreadPool backgroundWork_;
    // Counts the listings shown: work begun for an older listing is dropped when it ends.
    quint64 listingNumber_ = 0;
    StartUp startUp_;
    // Runs WORK that the window's mapping need not wait for: at once, or as the start-up asks,
    // when the window is first shown, before or after its first painting.
    void whenFirstShown(FirstPaint when, std::function<void()> work);
    void showPictures();
    void prepareFolderAndList();
    void showChannels(ChannelList found);
    void showChannelOrder();
    // The listing in the order of the walk, which favourites come before.
    ChannelList scanned_;
    // The favourites' file names, as kept in the settings.
    QSet<QString> favourites_;
    QStringList markedChannelNames() const;
    bool filterHidesRows_ = false;
    void releaseInBackground(ChannelList listing);
    void showFetchTime(const QDateTime& fetched);

    // The programmes of the schedule in TVListBox, read as of shownDay_.
    QList<Programme> shownProgrammes_;
    QDate shownDay_;
    // What the guide said of those programmes, when it was an XMLTV guide.
    std::optional<ChannelDetails> shownDetails_;
    QTimer* nowMarkTimer_ = nullptr;

    // The search runs on a thread of its own over an index of every listed channel's text, read
    // as searches need it and kept between them; a new search, a rescan or the window's end
    // stops the one running (searchGeneration_ counts the searches). searchHits_ are all the
    // results, in order; the list holds rows for the first of them, and more as it is scrolled.
    QThread* searchThread_ = nullptr;
    QObject* searchContext_ = nullptr; // lives on searchThread_
    std::shared_ptr<std::atomic<quint64>> searchGeneration_;
    std::shared_ptr<ProgrammeSearchIndex> searchIndex_;
    QList<SearchHit> searchHits_;
    std::shared_ptr<ProgrammeSearchIndex> searchHitsIndex_;
    void startSearchThread();
    void stopSearchThread();
    std::shared_ptr<ProgrammeSearchIndex> searchIndexFor(QDate today);
    void readSearchIndexAhead();
    void dropSearchIndex();
    void showSearchResult(const SearchResult& result,
                          const std::shared_ptr<ProgrammeSearchIndex>& index, quint64 generation);
    void listMoreSearchResults();

    void createHeaderAndLinks();
    void createHiddenStores();
    void createButtons();
    void createStatusBar();
    void createPages();
    void createChannelPage();
    // The pages behind the first: their controls, handlers, names and the tab order.
    void fillBackPages();
    void createNotesPage();
    void createAboutPage();
    void createSearchPage();
    void createShortcuts();
    // The reminders: their keeper, 提醒我 and Ctrl+R on the three lists of programmes, the marks.
    void createReminders();
    void toggleReminder(const std::optional<Reminder>& reminder);
    std::optional<Reminder> scheduleLineReminder(int block) const;
    std::optional<Reminder> searchRowReminder(int row) const;
    std::optional<Reminder> nowRowReminder(const QModelIndex& index) const;
    // Opens the context menu of a programme list with 提醒我 for REMINDER (checked when set).
    void execReminderMenu(QMenu& menu, const std::optional<Reminder>& reminder, const QPoint& at);
    QList<QTextEdit::ExtraSelection> scheduleReminderMarks() const;
    void showReminderMarks();
    // Marks the listed search results from FROMROW on that carry a reminder.
    void markSearchReminders(int fromRow = 0);
    // Whether closing now leaves Telmora in the tray; shows the tray icon if so.
    bool staysInTray();
    QSystemTrayIcon* trayIcon_ = nullptr;
    bool quitRequested_ = false;
    // 收藏 and Ctrl+D on the channel list, and its filter.
    void connectChannelListActions();
    void createUpdate();
    void setListingAddress();
    // "选择频道...": the channels the next update unpacks of a guide.
    void chooseChannels();
    // Takes the listing address in use (the environment's, the user's or the built-in one) for
    // Edit1 and the update, with the probe address and whether redirects are followed.
    void applyListingAddress();
    void connectHandlers();
    void connectBackPageHandlers();
    void setTabOrder();
    void
    nameForScreenReaders(const std::initializer_list<std::pair<QWidget*, const char16_t*>>& names);
};

// The one main form, set while it exists.
extern TForm1* Form1;
