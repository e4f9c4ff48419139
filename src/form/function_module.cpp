#include "form/function_module.h"

#include "form/unit1.h"
#include "store/channel_walk.h"
#include "store/display_names.h"

#include <QListWidget>
#include <QScopeGuard>
#include <utility>

namespace {

// Gathers what the walk meets, then appends it to the form's lists in one insertion each
// (one model update instead of one per entry), keeping TVList and TVFilepathList parallel.
class FormListsSink : public ChannelWalkSink {
public:
    void folder(const QString& path) override { folders_.append(path); }
    void channelFile(const QString& path, const QString& name) override {
        paths_.append(path);
        names_.append(DisplayName(name));
    }
    void appendTo(TForm1& form) {
        form.filepathList->addItems(std::exchange(folders_, {}));
        form.TVFilepathList->addItems(std::exchange(paths_, {}));
        form.TVList->addItems(std::exchange(names_, {}));
    }

private:
    QStringList folders_, paths_, names_;
};

} // namespace

QString ChannelCountStatusText(qsizetype count) {
    return QStringLiteral("共%1个频道 欢迎加入OstrelQQ群%2 ")
        .arg(count)
        .arg(QStringView(kGroupNumber));
}

void ScanChannelFolder(const QString& path) {
    FormListsSink sink;
    {
        // What was found before an error stays listed.
        const auto append = qScopeGuard([&] { sink.appendTo(*Form1); });
        WalkChannelFolder(path, sink);
    }
    Form1->setStatusText(ChannelCountStatusText(Form1->TVList->count()));
}
