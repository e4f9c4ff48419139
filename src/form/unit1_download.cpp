// The listing download: the reachability probe, the fetch into memory with the progress bar and
// the status line following it, and the save into the working folder.
#include "form/addresses.h"
#include "form/unit1.h"
#include "http/probe.h"
#include "http/tidhttp.h"
#include "platform/ttimer.h"
#include "platform/whole_file.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <algorithm>
#include <climits>

namespace {

// The pause between the end of a transfer and the extraction script.
constexpr int kExtractionDelayMs = 5000;

QString probeAddress() {
    return qEnvironmentVariable("TELMORA_PROBE_URL", QString::fromLatin1(kProbeUrl));
}

// The progress bar's range is an int.
int clampedToInt(qint64 value) {
    return int(std::clamp<qint64>(value, 0, INT_MAX));
}

} // namespace

void TForm1::connectDownloadClient() {
    IdHTTP1->OnStatus = [this](TIdStatus, const QString& text) { IdHTTP1Status(text); };
    IdHTTP1->OnWorkBegin = [this](qint64 workCountMax) { IdHTTP1WorkBegin(workCountMax); };
    IdHTTP1->OnWork = [this](qint64 workCount) { IdHTTP1Work(workCount); };
    IdHTTP1->OnWorkEnd = [this] { IdHTTP1WorkEnd(); };
    // The transfer blocks the thread: what it changes is repainted, and no input is dispatched.
    IdHTTP1->OnRepaint = [this] {
        ProgressBar1->repaint();
        SB->repaint();
    };
}

void TForm1::DownloadQVOXLIST() {
    QCoreApplication::processEvents();
    if (!InternetCheckConnection(probeAddress())) {
        setStatusText(QStringLiteral("网络未连接!"));
        return;
    }
    // Only the working folder is looked at, where the archive is saved.
    if (QFileInfo(WorkDir + Edit2->text()).isFile()) {
        setStatusText(QStringLiteral("您要下载的文件已经存在!"));
        return;
    }
    QByteArray buffer;
    ButtonDowndate->setEnabled(false);
    // Whatever happens, the buffer is freed and then the button enabled again.
    const auto cleanUp = qScopeGuard([&] {
        buffer = QByteArray();
        ButtonDowndate->setEnabled(true);
    });
    QCoreApplication::processEvents();
    IdHTTP1->Get(Edit1->text(), buffer);
    WriteWholeFile(WorkDir + Edit2->text(), buffer, 0644);
}

void TForm1::IdHTTP1WorkBegin(qint64 AWorkCountMax) {
    // A new maximum below the position moves the position down to it.
    const int maximum = clampedToInt(AWorkCountMax);
    const int position = std::clamp(ProgressBar1->value(), 0, maximum);
    ProgressBar1->setMaximum(maximum);
    ProgressBar1->setValue(position);
}

void TForm1::IdHTTP1Work(qint64 AWorkCount) {
    ProgressBar1->setValue(int(std::min<qint64>(AWorkCount, ProgressBar1->maximum())));
}

void TForm1::IdHTTP1WorkEnd() {
    setStatusText(QStringLiteral("下载完毕,程序正在更新本地数据请稍后..."));
    // A timer already counting down keeps its countdown: equal values change nothing.
    Timerjieyasuo->setInterval(kExtractionDelayMs);
    Timerjieyasuo->setEnabled(true);
}

void TForm1::IdHTTP1Status(const QString&) {
    setStatusText(QStringLiteral("正在更新数请稍后..."));
}
