#include "form/listing_address_dialog.h"

#include "form/auto_refresh_box.h"
#include "form/dialog_parts.h"
#include "platform/error.h"
#include "settings/listing_address.h"
#include "settings/listing_sources.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

// The sources written one a line, with their corrections after '#': the same form as the
// environment variable's, so there is one way to write them, read out whole by a screen reader
// line by line, and typed without a mouse; a row of fields per source would need buttons to add
// and remove rows, and more stops for Tab.
const QString kSourcesHint =
    QStringLiteral("每行一个地址。地址后可加时间校正：#shift=+1h（平移，如 -30m、+1h30m）或 "
                   "#zone=Europe/London（节目时间按该时区的当地时间）。按 Ctrl+Enter 确定。");

constexpr int kVisibleLines = 4;

} // namespace

ListingAddressDialog::ListingAddressDialog(const QString& builtIn, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ListingAddressDialog"));
    setWindowTitle(QStringLiteral("列表地址"));
    auto* layout = new QVBoxLayout(this);
    auto* intro =
        new QLabel(QStringLiteral("“更新列表”从这个地址下载节目列表（http:// 或 "
                                  "https://，zip 列表或 XMLTV 节目单）。\n留空则使用内置地址。"),
                   this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* hint = new QLabel(kSourcesHint, this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    addressEdit = new QPlainTextEdit(SavedListingAddress(), this);
    addressEdit->setObjectName(QStringLiteral("addressEdit"));
    addressEdit->setPlaceholderText(builtIn);
    addressEdit->setAccessibleName(QStringLiteral("列表地址"));
    addressEdit->setAccessibleDescription(kSourcesHint);
    // Tab goes on to the next control, as from any field of a dialog.
    addressEdit->setTabChangesFocus(true);
    addressEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    addressEdit->setMinimumWidth(420);
    addressEdit->setFixedHeight(addressEdit->fontMetrics().lineSpacing() * kVisibleLines +
                                2 * (addressEdit->frameWidth() + 4));
    addressEdit->installEventFilter(this);
    intro->setBuddy(addressEdit);
    layout->addWidget(addressEdit);

    messageLabel = NewRefusalLabel(this);
    layout->addWidget(messageLabel);

    if (qEnvironmentVariableIsSet("TELMORA_LISTING_URL")) {
        auto* note = new QLabel(
            QStringLiteral("环境变量 TELMORA_LISTING_URL 已设置：它优先于这里的地址。"), this);
        note->setWordWrap(true);
        layout->addWidget(note);
    }

    autoRefreshBox = new AutoRefreshBox(LoadAutoRefreshSetting(), this);
    layout->addWidget(autoRefreshBox);

    layout->addWidget(NewOkCancelButtons(this));
}

// Enter starts a new line in the field; Ctrl+Enter is OK from it.
bool ListingAddressDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == addressEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers().testFlag(Qt::ControlModifier)) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ListingAddressDialog::accept() {
    const QStringList lines = addressEdit->toPlainText().split(u'\n');
    const ParsedListingSources parsed = ParseListingSources(lines);
    QString problem = parsed.problem;
    if (problem.isEmpty()) {
        QStringList entries;
        for (const ListingSource& source : parsed.sources)
            entries << source.entry();
        try {
            SaveListingAddress(entries.join(u'\n'));
            SaveAutoRefreshSetting(autoRefreshBox->setting());
        } catch (const TelmoraError& error) {
            problem = error.message();
        }
    }
    if (!problem.isEmpty()) {
        showProblem(problem, parsed.problemAt, lines.size() > 1);
        return;
    }
    QDialog::accept();
}

// The refusal under the field, naming the line it is about when there are several, and the
// cursor on that line's end, for the user to mend it.
void ListingAddressDialog::showProblem(const QString& problem, qsizetype line, bool named) {
    ShowRefusal(messageLabel, line >= 0 && named
                                  ? QStringLiteral("第 %1 行：%2").arg(line + 1).arg(problem)
                                  : problem);
    if (line >= 0) {
        QTextCursor cursor(addressEdit->document()->findBlockByNumber(int(line)));
        cursor.movePosition(QTextCursor::EndOfBlock);
        addressEdit->setTextCursor(cursor);
    }
    addressEdit->setFocus();
}
