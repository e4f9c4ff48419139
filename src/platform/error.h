#pragma once

#include <QString>
#include <stdexcept>

// The one error type of the program. Handlers raise it; the guard at a signal connection shows
// its message in the error box, and the update handlers drop it silently.
class TelmoraError : public std::runtime_error {
public:
    explicit TelmoraError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};
