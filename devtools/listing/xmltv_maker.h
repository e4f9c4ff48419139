#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <functional>

// An XMLTV guide like those published for Chinese channels: every channel first (an id and a
// Chinese display name), then each channel's programmes, DAYS days from FIRSTDAY, times in
// +0800, each with a title, a sub-title, a short description, two categories (Chinese and
// English), an xmltv_ns episode number and a rating.
struct GuideShape {
    int channels = 60;
    int days = 7;
    int programmesPerDay = 24;
};

// Hands the guide to WRITE in pieces, so that a large one is never held whole.
void WriteXmltvGuidePieces(const GuideShape& shape, QDate firstDay,
                           const std::function<void(QByteArrayView)>& write);

// The whole guide as plain XML.
QByteArray MakeXmltvGuide(const GuideShape& shape, QDate firstDay);

// BYTES compressed as one gzip member.
QByteArray Gzip(QByteArrayView bytes);

// Writes the guide to PATH, gzip-compressed when GZIP; raises TelmoraError when it can't.
void WriteXmltvGuideFile(const QString& path, const GuideShape& shape, QDate firstDay, bool gzip);
