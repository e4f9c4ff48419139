// The start-up benchmark's peer: a small Qt widgets program with the same kinds of controls as
// the program's window (pages, a list beside a memo, buttons, a progress bar, a status line,
// Chinese text in the same font), built plainly, with nothing read at start.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("节目表"));
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(12);
    window.setFont(font);
    window.setFixedSize(625, 548);

    auto* pages = new QTabWidget(&window);
    pages->setGeometry(0, 84, 625, 375);
    auto* splitter = new QSplitter;
    splitter->addWidget(new QListWidget);
    auto* schedule = new QPlainTextEdit(QStringLiteral("【频道】\n19:00 新闻联播"));
    splitter->addWidget(schedule);
    pages->addTab(splitter, QStringLiteral("中国电视节目列表"));
    pages->addTab(new QPlainTextEdit(QStringLiteral("更新说明\n1.兼容支持新系统")),
                  QStringLiteral("更新说明"));
    auto* about = new QGroupBox;
    auto* aboutLayout = new QVBoxLayout(about);
    aboutLayout->addWidget(new QLabel(QStringLiteral("节目表")));
    aboutLayout->addWidget(new QLineEdit(QStringLiteral("V1.0")));
    aboutLayout->addWidget(new QPlainTextEdit(QStringLiteral("用最简单的代码实现最实用的功能。")));
    aboutLayout->addWidget(new QLabel(QStringLiteral("[导航]")));
    pages->addTab(about, QStringLiteral("关于我们"));

    auto* progress = new QProgressBar(&window);
    progress->setGeometry(5, 459, 616, 24);
    const char16_t* captions[] = {u"更新列表", u"软件升级", u"退出"};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(QString::fromUtf16(captions[i]), &window);
        button->setGeometry(345 + 94 * i, 488, 87, 29);
    }
    auto* status = new QStatusBar(&window);
    status->setGeometry(0, 521, 625, 27);
    status->addWidget(new QLabel(QStringLiteral("欢迎使用")), 1);

    window.show();
    return QApplication::exec();
}
