#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the web browser: the addresses the program asked it to open.
class Browser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& address) { opened << address; }
};
