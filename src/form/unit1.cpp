#include "form/unit1.h"

#include "form/access.h"
#include "form/addresses.h"
#include "form/anchors.h"
#include "form/clickable_label.h"
#include "form/error_box.h"
#include "form/first_exposure.h"
#include "form/font_scale.h"
#include "form/function_module.h"
#include "form/now_page.h"
#include "form/pictures.h"
#include "form/progress_bar.h"
#include "form/title_bar.h"
#include "form/tlistbox.h"
#include "platform/ttimer.h"
#include "settings/favourites.h"
#include "settings/listing_address.h"
#include "store/favourites.h"
#include "telmora_version.h"
#include "update/listing_update.h"
#include "update/update_view.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHelpEvent>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <tuple>

QString WorkDir;
TForm1* Form1 = nullptr;

namespace {

constexpr int kClientWidth = 625;
constexpr int kClientHeight = 548;
// Edit_Ver's text, which the caption also carries: "V1.12.20101008" for version 1.12.20101008.
const QString kVersionText = QStringLiteral("V" TELMORA_VERSION);

// "宋体" at 12 pixels, times SCALE; the CJK font of the system stands in where SimSun is not
// installed.
QFont formFont(qreal scale) {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(qRound(kDescribedFontPixels * scale));
    return font;
}

qreal ScreenDotsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

// The desktop's font, as large as the user set it, unless the user keeps the described size.
qreal DesktopFontScale() {
    return FontScale(FontPixels(QApplication::font(), ScreenDotsPerInch()),
                     KeepsDescribedFontSize());
}

template <typename T> T* named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

template <typename T>
T* placed(T* widget, const char* name, int left, int top, int width, int height) {
    named(widget, name)->setGeometry(left, top, width, height);
    return widget;
}

ClickableLabel* linkLabel(QWidget* parent, const char* name, const QString& caption, int left,
                          int top, int width, QColor colour, bool bold, Qt::CursorShape cursor,
                          const QFont& formFont) {
    auto* label = placed(new LinkLabel(caption, parent), name, left, top, width, 12);
    QFont font = formFont;
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setCursor(cursor);
    label->adjustSize();
    return label;
}

QPlainTextEdit* memo(QWidget* parent, const char* name, const QStringList& lines) {
    auto* edit = named(new QPlainTextEdit(parent), name);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setPlainText(lines.join(u'\n'));
    edit->setTabChangesFocus(true);
    return edit;
}

// Gives every control under PARENT that has no font of its own (nor lies on one that has) FONT
// as its own. The skin's style sheet fixes a control's font when it is first polished, and a
// page's controls are polished before the page joins the window: they would keep the desktop's
// default font.
void HoldFont(QWidget* parent, const QFont& font) {
    for (QWidget* control : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->testAttribute(Qt::WA_SetFont))
            continue;
        control->setFont(font);
        HoldFont(control, font);
    }
}

// A user's action reaches its handler through the guard; code calls handlers directly.
template <typename Sender, typename Signal>
void BindHandler(TForm1* form, Sender* sender, Signal signal, void (TForm1::*handler)()) {
    QObject::connect(sender, signal, form, [form, handler] {
        RunGuarded(form, [form, handler] { (form->*handler)(); });
    });
}

TListBox* hiddenStoreList(QWidget* parent, const char* name, int left, int top, int width,
                          int height) {
    return placed(new TListBox(parent), name, left, top, width, height);
}

} // namespace

TForm1::TForm1(QWidget* parent, StartUp startUp)
    : QWidget(parent), fontScale_(DesktopFontScale()), startUp_(startUp) {
    // The resources live in a static library: name them so the linker keeps them.
    Q_INIT_RESOURCE(archiver);
    Q_INIT_RESOURCE(telmora);
    Form1 = this;
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Telmora"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(formFont(fontScale_));

    // Under the skin the window draws its own frame and title bar around the client area.
    const QSize clientSize = ScaledSize(QSize(kClientWidth, kClientHeight), fontScale_);
    auto* clientFrame = FrameClientArea(this, clientSize);
    client = named(new QWidget(clientFrame), "client");
    client->setGeometry(QRect(QPoint(0, 0), clientSize));
    // The client area fills its frame, which grows with the window.
    auto* fill = new QVBoxLayout(clientFrame);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(client);
    clientAnchoring_ = new Anchoring(client, QSize(kClientWidth, kClientHeight), fontScale_);
    offerChannelChoice();
    offerDescribedFontSize();

    createHiddenStores();
    createHeaderAndLinks();
    createButtons();
    createStatusBar();
    createPages();
    anchorControls();
    nowMarkTimer_ = new QTimer(this);
    nowMarkTimer_->setSingleShot(true);
    startSearchThread();
    createUpdate();
    HoldFont(client, font());
    connectHandlers();
    nameForScreenReaders({{Image1, u"Telmora 标题图片"},
                          {TVList, u"频道列表"},
                          {ChannelFilterEdit, u"筛选频道"},
                          {TVListBox, u"节目表"},
                          {Splitter1, u"频道列表与节目表的分界"},
                          {ProgressBar1, u"更新进度"},
                          {SB, u"状态栏"},
                          {TabSheet1, u"中国电视节目列表"},
                          {TabSheetNow, u"正在播出"},
                          {TabSheet2, u"更新说明"},
                          {TabSheet3, u"关于我们"},
                          {TabSheet4, u"节目搜索"}});
    ShutOutsideControlsOutOfReach(client);
    ReportAsFrame(this);
    TVList->setFocus();

    // The window maps without its pictures: they are read as it is first painted.
    whenFirstShown(FirstPaint::Before, [this] { showPictures(); });
    // Nobody sees the pages behind the first before the window shows: they are filled after it,
    // before the working folder is read.
    whenFirstShown(FirstPaint::After, [this] { fillBackPages(); });
    RunGuarded(this, [this] { FormCreate(); });
}

void TForm1::fillBackPages() {
    TabSheetNow->fill();
    createNotesPage();
    createAboutPage();
    createSearchPage();
    createShortcuts();
    createReminders();
    for (QWidget* page : {static_cast<QWidget*>(TabSheetNow), TabSheet2, TabSheet3, TabSheet4})
        HoldFont(page, font());
    anchorBackPages();
    connectBackPageHandlers();
    setTabOrder();
    nameForScreenReaders({{Memo1, u"更新说明"},
                          {GroupBox1, u"关于我们"},
                          {Edit_Ver, u"版本"},
                          {Memo2, u"关于我们"}});
}

TForm1::~TForm1() {
    // The update goes first: it may still report to the window while it stops.
    update.reset();
    stopSearchThread();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::createHiddenStores() {
    Label2 = placed(new QLabel(QStringLiteral("下载地址:"), client), "Label2", 656, 340, 54, 12);
    Label3 = placed(new QLabel(QStringLiteral("保存地址:"), client), "Label3", 656, 371, 54, 12);
    Edit1 = placed(new QLineEdit(client), "Edit1", 712, 336, 273, 20);
    Edit2 = placed(new QLineEdit(QStringLiteral("qvox.zip"), client), "Edit2", 712, 368, 273, 20);
    for (QWidget* hidden : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label3),
                            static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2)})
        hidden->setVisible(false);
}

void TForm1::createHeaderAndLinks() {
    Image1 = placed(new ClickableLabel(client), "Image1", 0, 0, kClientWidth, 84);
    Label4 = linkLabel(client, "Label4", QStringLiteral("Ostrel网"), 38, 499, 65,
                       QColor(0x00, 0x00, 0x80), true, Qt::WhatsThisCursor, font());
    Label6 = linkLabel(client, "Label6", QStringLiteral("Pelvane网"), 128, 499, 65,
                       QColor(0xFF, 0x00, 0xFF), true, Qt::PointingHandCursor, font());
}

void TForm1::createButtons() {
    Button3 = placed(new QPushButton(QStringLiteral("退出"), client), "Button3", 533, 488, 87, 29);
    LoadData =
        placed(new QPushButton(QStringLiteral("初始化"), client), "LoadData", 664, 160, 75, 25);
    filepathList = hiddenStoreList(client, "filepathList", 664, 8, 177, 57);
    TVFilepathList = hiddenStoreList(client, "TVFilepathList", 664, 72, 409, 73);
    Button1 =
        placed(new QPushButton(QStringLiteral("软件升级"), client), "Button1", 439, 488, 87, 29);
    ButtonDowndate = placed(new QPushButton(QStringLiteral("更新列表"), client), "ButtonDowndate",
                            345, 488, 87, 29);
    ButtonListingAddress = placed(new QPushButton(QStringLiteral("设置列表地址..."), client),
                                  "ButtonListingAddress", 236, 488, 102, 29);
    ProgressBar1 = placed(new TProgressBar(client), "ProgressBar1", 5, 459, 616, 24);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    Button_DelFile = placed(new QPushButton(QStringLiteral("Button_DelFile"), client),
                            "Button_DelFile", 664, 408, 97, 25);
    Button_ChuShiHua = placed(new QPushButton(QStringLiteral("初始化"), client), "Button_ChuShiHua",
                              24, 552, 75, 25);
}

void TForm1::createStatusBar() {
    SB = placed(new QStatusBar(client), "SB", 0, 521, kClientWidth, 27);
    SB->setSizeGripEnabled(false);
    // The status line uses the system's status-bar font, not the window's: set as a whole, so
    // that it does not inherit the window's.
    QFont statusFont = QApplication::font("QStatusBar");
    // No larger than the window's: where the user keeps the 12-pixel fonts, a large desktop
    // font would not fit the bar.
    if (FontPixels(statusFont, ScreenDotsPerInch()) > font().pixelSize())
        statusFont.setPixelSize(font().pixelSize());
    statusFont.setResolveMask(QFont::AllPropertiesResolved);
    SB->setFont(statusFont);
    SBPanel0 = named(new QLabel(SB), "SBPanel0");
    SB->addWidget(SBPanel0, 1);
    DataAgeLabel = named(new QLabel(SB), "DataAgeLabel");
    DataAgeLabel->setAccessibleName(QStringLiteral("节目数据时间"));
    DataAgeLabel->setVisible(false);
    SB->addPermanentWidget(DataAgeLabel);
    // Under the skin the status line's labels would take the application's font, not the bar's.
    HoldFont(SB, statusFont);
    setStatusText(QStringLiteral("欢迎加入OstrelQQ群%1 ").arg(QStringView(kGroupNumber)));
}

void TForm1::createPages() {
    PageControl1 = placed(new QTabWidget(client), "PageControl1", 0, 84, kClientWidth, 375);
    PageControl1->setDocumentMode(true);
    createChannelPage();
    TabSheetNow =
        named(new NowPage([this] { return clock(); }, nullptr, NowPage::Filling::OnRequest),
              "TabSheetNow");
    PageControl1->addTab(TabSheetNow, QStringLiteral("正在播出"));
    // Each page joins the tabs while still empty: moving a filled page into them restyles every
    // control on it once more.
    const std::tuple<QWidget**, const char*, const char16_t*> backPages[] = {
        {&TabSheet2, "TabSheet2", u"更新说明"},
        {&TabSheet3, "TabSheet3", u"关于我们"},
        {&TabSheet4, "TabSheet4", u"节目搜索"}};
    for (const auto& [page, name, caption] : backPages) {
        *page = named(new QWidget, name);
        PageControl1->addTab(*page, QString::fromUtf16(caption));
    }
    PageControl1->setCurrentIndex(0);
}

void TForm1::createChannelPage() {
    TabSheet1 = named(new QWidget, "TabSheet1");
    PageControl1->addTab(TabSheet1, QStringLiteral("中国电视节目列表"));
    Splitter1 = named(new QSplitter(Qt::Horizontal, TabSheet1), "Splitter1");
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    TVList = named(new TListBox, "TVList");
    TVList->setFrameShape(QFrame::NoFrame);
    TVList->setSelectionMode(QAbstractItemView::SingleSelection);
    TVList->setMinimumWidth(30);
    TVListBox = named(new QPlainTextEdit, "TVListBox");
    TVListBox->setFrameShape(QFrame::NoFrame);
    TVListBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    TVListBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TVListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TVListBox->setMinimumWidth(30);
    TVListBox->setTabChangesFocus(true);
    // A name wider than the list shows in full as a tool tip.
    TVList->viewport()->installEventFilter(this);
    // The channel filter stands above the list, in the list's pane of the splitter.
    auto* listPane = named(new QWidget, "ChannelListPane");
    auto* listColumn = new QVBoxLayout(listPane);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    ChannelFilterEdit = named(new QLineEdit, "ChannelFilterEdit");
    ChannelFilterEdit->setPlaceholderText(QStringLiteral("筛选频道"));
    // The clear button's icon is looked up in the desktop's icon theme, which costs more than
    // the rest of the page; an empty field shows no button, so the first frame does without it.
    whenFirstShown(FirstPaint::After, [this] { ChannelFilterEdit->setClearButtonEnabled(true); });
    listColumn->addWidget(ChannelFilterEdit);
    listColumn->addWidget(TVList);
    TVList->setContextMenuPolicy(Qt::CustomContextMenu);
    Splitter1->addWidget(listPane);
    connectChannelListActions();
    // Below the schedule, the details of the programme on the caret's line, when the guide
    // gave any.
    auto* scheduleColumn = named(new QWidget, "ScheduleColumn");
    auto* column = new QVBoxLayout(scheduleColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(TVListBox, 1);
    ProgrammeDetailsBox = named(new QPlainTextEdit, "ProgrammeDetailsBox");
    ProgrammeDetailsBox->setReadOnly(true);
    ProgrammeDetailsBox->setTabChangesFocus(true);
    ProgrammeDetailsBox->setFixedHeight(ProgrammeDetailsBox->fontMetrics().lineSpacing() * 5 + 8);
    ProgrammeDetailsBox->setAccessibleName(QStringLiteral("节目详情"));
    ProgrammeDetailsBox->setVisible(false);
    column->addWidget(ProgrammeDetailsBox);
    connect(TVListBox, &QPlainTextEdit::cursorPositionChanged, this,
            [this] { showSelectedProgrammeDetails(); });
    Splitter1->addWidget(scheduleColumn);
    Splitter1->setGeometry(0, 0, 617, 345);
    // A wider window widens the schedule most, the channel list a little.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 3);

    GroupBox_ShengJITiShi = placed(new QLabel(QStringLiteral("请稍候正在更新数据..."), TabSheet1),
                                   "GroupBox_ShengJITiShi", 96, 128, 409, 41);
    GroupBox_ShengJITiShi->setAlignment(Qt::AlignCenter);
    GroupBox_ShengJITiShi->setFrameShape(QFrame::Panel);
    GroupBox_ShengJITiShi->setFrameShadow(QFrame::Raised);
    GroupBox_ShengJITiShi->setAutoFillBackground(true);
    QPalette olive = GroupBox_ShengJITiShi->palette();
    olive.setColor(QPalette::Window, QColor(0x80, 0x80, 0x00));
    GroupBox_ShengJITiShi->setPalette(olive);
    GroupBox_ShengJITiShi->setVisible(false);
}

void TForm1::createNotesPage() {
    Memo1 = memo(TabSheet2, "Memo1",
                 {QStringLiteral("更新说明"), QStringLiteral("1.兼容支持 Win7系统"),
                  QStringLiteral("2.修正了QVOX更改了文件包不能正常升级的问题"),
                  QStringLiteral("3.优化了升级引擎"), QStringLiteral("4.美化了程序皮肤"),
                  QStringLiteral("5.优化了数据展示")});
    Memo1->setGeometry(0, 0, 617, 345);
}

void TForm1::createAboutPage() {
    GroupBox1 = placed(new QGroupBox(TabSheet3), "GroupBox1", 0, 0, 617, 345);
    Label5 = placed(new QLabel(QStringLiteral("Telmora"), GroupBox1), "Label5", 40, 48, 120, 12);
    const QColor navy(0x00, 0x00, 0x80);
    Label8 = linkLabel(GroupBox1, "Label8", QStringLiteral("[Zorvik导航]"), 40, 288, 60, navy,
                       false, Qt::PointingHandCursor, font());
    Label9 = linkLabel(GroupBox1, "Label9", QStringLiteral("[Tamsel网]"), 120, 288, 60, navy, false,
                       Qt::PointingHandCursor, font());
    Label10 = linkLabel(GroupBox1, "Label10", QStringLiteral("[Dunmarl]"), 216, 288, 60, navy,
                        false, Qt::PointingHandCursor, font());
    Label11 = linkLabel(GroupBox1, "Label11", QStringLiteral("[Pelvane网]"), 296, 288, 72, navy,
                        false, Qt::PointingHandCursor, font());
    Label12 = linkLabel(GroupBox1, "Label12", QStringLiteral("[Quenlo网]"), 392, 288, 72, navy,
                        false, Qt::PointingHandCursor, font());
    Edit_Ver = placed(new QLineEdit(kVersionText, GroupBox1), "Edit_Ver", 168, 44, 121, 20);
    Edit_Ver->setFrame(false);
    Memo2 = memo(GroupBox1, "Memo2",
                 {QStringLiteral("用最简单，最少的代码实现最实用的功能。"),
                  QStringLiteral("Telmora，快速实现电视节目更新查询任务。")});
    Memo2->setGeometry(40, 80, 545, 121);
}

void TForm1::anchorControls() {
    const Anchors alongTop{Anchor::Left, Anchor::Top, Anchor::Right};
    const Anchors alongBottom{Anchor::Left, Anchor::Right, Anchor::Bottom};
    const Anchors bottomLeft{Anchor::Left, Anchor::Bottom};
    const Anchors bottomRight{Anchor::Right, Anchor::Bottom};
    // The stores beyond the client area stay beyond its right or bottom edge however it grows.
    const Anchors beyondRight{Anchor::Right, Anchor::Top};
    const std::pair<QWidget*, Anchors> onClient[] = {{Label2, beyondRight},
                                                     {Label3, beyondRight},
                                                     {Edit1, beyondRight},
                                                     {Edit2, beyondRight},
                                                     {LoadData, beyondRight},
                                                     {filepathList, beyondRight},
                                                     {TVFilepathList, beyondRight},
                                                     {Button_DelFile, beyondRight},
                                                     {Button_ChuShiHua, bottomLeft},
                                                     {Image1, alongTop},
                                                     {PageControl1, kAnchorAll},
                                                     {ProgressBar1, alongBottom},
                                                     {ButtonListingAddress, bottomRight},
                                                     {ButtonDowndate, bottomRight},
                                                     {Button1, bottomRight},
                                                     {Button3, bottomRight},
                                                     {SB, alongBottom}};
    for (const auto& [control, anchors] : onClient)
        clientAnchoring_->anchor(control, anchors);
    for (QWidget* link : {Label4, Label6})
        clientAnchoring_->anchor(link, bottomLeft, Anchoring::Sizing::Own);

    // The pages grow with the page control.
    pageAnchoring_ = new Anchoring(PageControl1, QSize(kClientWidth, 375), fontScale_);
    pageAnchoring_->anchor(Splitter1, kAnchorAll);
    // The wait panel stays in the middle.
    pageAnchoring_->anchor(GroupBox_ShengJITiShi, {});
    Splitter1->setSizes({qRound(129 * fontScale_), qRound(485 * fontScale_)});
}

void TForm1::anchorBackPages() {
    const Anchors alongTop{Anchor::Left, Anchor::Top, Anchor::Right};
    const std::pair<QWidget*, Anchors> onPages[] = {{Memo1, kAnchorAll},
                                                    {GroupBox1, kAnchorAll},
                                                    {Label5, kAnchorTopLeft},
                                                    {Edit_Ver, kAnchorTopLeft},
                                                    {Memo2, kAnchorAll},
                                                    {ProgrammeSearchEdit, alongTop},
                                                    {ProgrammeSearchSummary, alongTop},
                                                    {ProgrammeSearchResults, kAnchorAll}};
    for (const auto& [control, anchors] : onPages)
        pageAnchoring_->anchor(control, anchors);
    for (QWidget* link : {Label8, Label9, Label10, Label11, Label12})
        pageAnchoring_->anchor(link, {Anchor::Left, Anchor::Bottom}, Anchoring::Sizing::Own);
}

// The window menu (Alt+Space) offers the channel choice, as the channel list's menu does.
void TForm1::offerChannelChoice() {
    auto* titleBar = findChild<TitleBar*>();
    if (!titleBar)
        return;
    titleBar->systemMenu->addSeparator();
    auto* choose = titleBar->systemMenu->addAction(QStringLiteral("选择频道..."));
    choose->setObjectName(QStringLiteral("ChooseChannels"));
    connect(choose, &QAction::triggered, this,
            [this] { RunGuarded(this, [this] { chooseChannels(); }); });
}

// The system menu offers the described 12-pixel fonts where the desktop's are larger.
void TForm1::offerDescribedFontSize() {
    auto* titleBar = findChild<TitleBar*>();
    if (!titleBar)
        return;
    titleBar->systemMenu->addSeparator();
    auto* keep =
        titleBar->systemMenu->addAction(QStringLiteral("使用 12 像素字体(重新启动后生效)"));
    keep->setObjectName(QStringLiteral("KeepDescribedFontSize"));
    keep->setCheckable(true);
    keep->setChecked(KeepsDescribedFontSize());
    connect(keep, &QAction::toggled, this, [this](bool checked) {
        RunGuarded(this, [checked] { SetKeepsDescribedFontSize(checked); });
    });
}

void TForm1::connectChannelListActions() {
    favourites_ = SavedFavourites();
    // Ctrl+D makes the current channel a favourite, or no longer one, from the channel list.
    auto* favourite = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), TVList);
    favourite->setContext(Qt::WidgetShortcut);
    connect(favourite, &QShortcut::activated, this,
            [this] { RunGuarded(this, [this] { toggleFavourite(); }); });
    connect(TVList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // "收藏" only on an entry: it acts on the one the menu opened on.
        const QModelIndex item = TVList->indexAt(at);
        QMenu menu(TVList);
        QAction* favourite = nullptr;
        if (item.isValid()) {
            TVList->setCurrentRow(item.row());
            favourite = menu.addAction(QStringLiteral("收藏"));
            favourite->setCheckable(true);
            favourite->setChecked(favourites_.contains(
                FavouriteKey(WorkDir, channels.paths.value(TVList->currentRow()))));
        }
        QAction* choose = menu.addAction(QStringLiteral("选择频道..."));
        // Enter picks the first entry at once.
        menu.setActiveAction(favourite ? favourite : choose);
        // After the mouse button that opened the menu is up: its release would select anew.
        QAction* picked = menu.exec(TVList->viewport()->mapToGlobal(at));
        if (!picked)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, toggle = picked == favourite] {
                RunGuarded(this, [this, toggle] { toggle ? toggleFavourite() : chooseChannels(); });
            },
            Qt::QueuedConnection);
    });
    // The Menu key and Shift+F10 open the menu at the current entry.
    TVList->installEventFilter(this);
    connect(ChannelFilterEdit, &QLineEdit::textChanged, this, [this] { applyChannelFilter(); });
}

void TForm1::createShortcuts() {
    // Ctrl+F reaches the programme search from anywhere in the window.
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        PageControl1->setCurrentWidget(TabSheet4);
        ProgrammeSearchEdit->setFocus(Qt::ShortcutFocusReason);
        ProgrammeSearchEdit->selectAll();
    });
    // Ctrl+1 to Ctrl+5 show the pages in their order.
    for (int page = 0; page < PageControl1->count(); ++page) {
        auto* pageKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + page)), this);
        connect(pageKey, &QShortcut::activated, this,
                [this, page] { PageControl1->setCurrentIndex(page); });
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TVList && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Menu ||
            (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
            emit TVList->customContextMenuRequested(
                TVList->visualRect(TVList->currentIndex()).center());
            return true;
        }
    }
    if (watched == TVList->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex item = TVList->indexAt(help->pos());
        const QString text = item.data().toString();
        const bool cut = item.isValid() && TVList->fontMetrics().horizontalAdvance(text) >
                                               TVList->visualRect(item).width();
        if (cut)
            QToolTip::showText(help->globalPos(), text, TVList->viewport());
        else
            QToolTip::hideText();
        return true;
    }
    // Up and down in the search field move through the results: the keyboard can type, pick
    // and open (Enter) without leaving the field.
    if (watched == ProgrammeSearchEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
            key == Qt::Key_PageDown) {
            QCoreApplication::sendEvent(ProgrammeSearchResults, event);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::connectHandlers() {
    const auto bind = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        BindHandler(this, sender, signal, handler);
    };
    bind(Button3, &QPushButton::clicked, &TForm1::Button3Click);
    bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(ButtonDowndate, &QPushButton::clicked, &TForm1::ButtonDowndateClick);
    // The listing address is the user's: the update button's context menu (right click, the
    // menu key, or Shift+F10 as on the Linux desktops) sets it, and the channels an update
    // unpacks.
    auto* setListingAddress = new QAction(QStringLiteral("设置列表地址..."), ButtonDowndate);
    ButtonDowndate->addAction(setListingAddress);
    auto* chooseChannels = new QAction(QStringLiteral("选择频道..."), ButtonDowndate);
    ButtonDowndate->addAction(chooseChannels);
    ButtonDowndate->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* menuShortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), ButtonDowndate,
                                       nullptr, nullptr, Qt::WidgetShortcut);
    connect(menuShortcut, &QShortcut::activated, ButtonDowndate, [button = ButtonDowndate] {
        const QPoint centre = button->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, centre, button->mapToGlobal(centre));
        QCoreApplication::sendEvent(button, &event);
    });
    bind(setListingAddress, &QAction::triggered, &TForm1::setListingAddress);
    bind(chooseChannels, &QAction::triggered, &TForm1::chooseChannels);
    bind(ButtonListingAddress, &QPushButton::clicked, &TForm1::setListingAddress);
    bind(LoadData, &QPushButton::clicked, &TForm1::LoadDataClick);
    bind(Button_DelFile, &QPushButton::clicked, &TForm1::Button_DelFileClick);
    bind(Button_ChuShiHua, &QPushButton::clicked, &TForm1::Button_ChuShiHuaClick);
    bind(Image1, &ClickableLabel::clicked, &TForm1::Image1Click);
    bind(Label4, &ClickableLabel::clicked, &TForm1::Label4Click);
    bind(Label6, &ClickableLabel::clicked, &TForm1::Label6Click);
    // A selection shows the schedule, whether the mouse (which makes the row current before it
    // selects it), the arrow keys or code made it.
    connect(TVList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const int row = TVList->currentRow();
        if (row >= 0 && TVList->selectionModel()->isRowSelected(row))
            RunGuarded(this, [this] { TVListClick(); });
    });
    connect(nowMarkTimer_, &QTimer::timeout, this, [this] { markProgrammeOnNow(false); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (PageControl1->currentWidget() == TabSheetNow) {
            if (TabSheetNow->followsClock())
                TabSheetNow->followClock();
            // What the user does next goes to the rows (Enter opens the one current), unless
            // the keys are moving along the tabs.
            if (focusWidget() != PageControl1->tabBar())
                TabSheetNow->NowView->setFocus(Qt::OtherFocusReason);
        }
        if (PageControl1->currentWidget() != TabSheet4)
            return;
        readSearchIndexAhead();
        // A click on the tab leaves the focus where it was, on a button say: what the user
        // types next goes to the search field. Focus on the pages or the tabs stays.
        if (!PageControl1->isAncestorOf(focusWidget()))
            ProgrammeSearchEdit->setFocus(Qt::MouseFocusReason);
    });
}

void TForm1::connectBackPageHandlers() {
    const std::pair<ClickableLabel*, void (TForm1::*)()> links[] = {
        {Label8, &TForm1::Label8Click},
        {Label9, &TForm1::Label9Click},
        {Label10, &TForm1::Label10Click},
        {Label11, &TForm1::Label11Click},
        {Label12, &TForm1::Label12Click}};
    for (const auto& [label, handler] : links)
        BindHandler(this, label, &ClickableLabel::clicked, handler);
    BindHandler(this, ProgrammeSearchEdit, &QLineEdit::textChanged, &TForm1::searchProgrammes);
    connect(ProgrammeSearchEdit, &QLineEdit::returnPressed, this, [this] {
        RunGuarded(this, [this] {
            openSearchResult(
                ProgrammeSearchResults->indexOfTopLevelItem(ProgrammeSearchResults->currentItem()));
        });
    });
    connect(ProgrammeSearchResults, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) {
                RunGuarded(this, [this, item] {
                    openSearchResult(ProgrammeSearchResults->indexOfTopLevelItem(item));
                });
            });
    connect(TabSheetNow, &NowPage::channelOpened, this, [this](qsizetype channel, qsizetype line) {
        RunGuarded(this, [this, channel, line] { openChannelAtLine(channel, line); });
    });
}

void TForm1::setTabOrder() {
    // The order on screen: the tabs, the page's controls, then the row at the bottom from left
    // to right; the stores beyond the client area keep their described places in it. Tab passes
    // over controls that take no focus or don't show.
    tabOrder_ = {Edit1,
                 Edit2,
                 PageControl1,
                 ChannelFilterEdit,
                 TVList,
                 GroupBox_ShengJITiShi,
                 TVListBox,
                 TabSheetNow->NowButton,
                 TabSheetNow->TonightButton,
                 TabSheetNow->TomorrowButton,
                 TabSheetNow->MomentEdit,
                 TabSheetNow->NowView,
                 Memo1,
                 Edit_Ver,
                 Memo2,
                 Label8,
                 Label9,
                 Label10,
                 Label11,
                 Label12,
                 ProgrammeSearchEdit,
                 ProgrammeSearchResults,
                 LoadData,
                 filepathList,
                 TVFilepathList,
                 ProgressBar1,
                 Button_DelFile,
                 Button_ChuShiHua,
                 Label4,
                 Label6,
                 ButtonListingAddress,
                 ButtonDowndate,
                 Button1,
                 Button3};
}

bool TForm1::focusNextPrevChild(bool next) {
    QWidget* stop = NextTabStop(tabOrder_, QApplication::focusWidget(), next);
    if (!stop)
        return false;
    stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void TForm1::nameForScreenReaders(
    const std::initializer_list<std::pair<QWidget*, const char16_t*>>& names) {
    // Controls with a caption are named by it; the others get a short description.
    for (const auto& [control, name] : names)
        control->setAccessibleName(QString::fromUtf16(name));
}

QString TForm1::statusText() const {
    return SBPanel0->text();
}

void TForm1::setStatusText(const QString& text) {
    SBPanel0->setText(text);
}

void TForm1::FormCreate() {
    setWindowTitle(windowTitle() + kVersionText);
    whenFirstShown(FirstPaint::After,
                   [this] { RunGuarded(this, [this] { prepareFolderAndList(); }); });
}

void TForm1::whenFirstShown(FirstPaint when, std::function<void()> work) {
    if (startUp_ == StartUp::Immediate)
        work();
    else
        AtFirstExposure(this, when, std::move(work));
}

// One icon, read once, for this window, the dialogs and the launcher (the installed theme icon).
void TForm1::showPictures() {
    const QIcon icon(QStringLiteral(":/icons/window.ico"));
    QApplication::setWindowIcon(icon);
    setWindowIcon(icon);
    const QPixmap header = HeaderPicture(devicePixelRatio(), fontScale_);
    Image1->setPixmap(header);
    // In a wider window the header goes on as the picture's right edge does.
    QPalette palette = Image1->palette();
    palette.setBrush(QPalette::Window,
                     QBrush(header.copy(header.width() - 1, 0, 1, header.height())));
    Image1->setPalette(palette);
    Image1->setAutoFillBackground(true);
}

// The archiver first: when it can't be written, the error box shows and no scan follows.
void TForm1::prepareFolderAndList() {
    Button_ChuShiHuaClick();
    update->recoverInterrupted();
    LoadDataClick();
}

void TForm1::Button3Click() {
    quitRequested_ = true;
    close();
}
