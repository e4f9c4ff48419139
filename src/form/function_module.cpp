#include "form/function_module.h"

#include "form/unit1.h"
#include "store/channel_walk.h"
#include "store/display_names.h"

#include <QListWidget>

namespace {

// Appends what the walk meets to the form's lists, keeping TVList and TVFilepathList parallel.
class FormListsSink : public ChannelWalkSink {
public:
    explicit FormListsSink(TForm1& form) : form_(form) {}
    void folder(const QString& path) override { form_.filepathList->addItem(path); }
    void channelFile(const QString& path, const QString& name) override {
        form_.TVFilepathList->addItem(path);
        form_.TVList->addItem(DisplayName(name));
    }

private:
    TForm1& form_;
};

} // namespace

QString ChannelCountStatusText(qsizetype count) {
    return QStringLiteral("共%1个频道 欢迎加入OstrelQQ群%2 ")
        .arg(count)
        .arg(QStringView(kGroupNumber));
}

void ScanChannelFolder(const QString& path) {
    FormListsSink sink(*Form1);
    WalkChannelFolder(path, sink);
    Form1->setStatusText(ChannelCountStatusText(Form1->TVList->count()));
}
