/*
 * Shows error messages in a modal box or, once a handler is set, passes them to that handler.
 * RunGuarded sends exceptions that escape its handler here.
 */
#include "form/error_box.h"

#include "platform/error.h"

#include <QMessageBox>

namespace {
std::function<void(const QString&)>& errorBoxHandler() {
    // One function-local handler shared by every caller, empty until SetErrorBoxHandler sets it.
    static std::function<void(const QString&)> handler;
    return handler;
}
} // namespace

void ShowErrorBox(QWidget* parent, const QString& message) {
    if (errorBoxHandler())
        errorBoxHandler()(message);
    else
        QMessageBox::critical(parent, QStringLiteral("Telmora"), message);
}

void SetErrorBoxHandler(std::function<void(const QString&)> handler) {
    errorBoxHandler() = std::move(handler);
}

void RunGuarded(QWidget* parent, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const TelmoraError& error) {
        ShowErrorBox(parent, error.message());
    } catch (const std::exception& error) {
        // what() gives narrow text, decoded with the local 8-bit encoding.
        ShowErrorBox(parent, QString::fromLocal8Bit(error.what()));
    }
}
