#pragma once

#include <QByteArray>

// A listing archive like the broadcaster's: a zip holding rar archives that hold one
// code-page-936 text file per channel (01.txt to 18.txt for the QVOX channels, then province
// channels such as hunan澜川卫视.txt), with lines like "19:00 晚间新闻". With no rar archives,
// the zip holds the text files themselves.
struct ListingShape {
    int channels = 60;
    int rarArchives = 3;
    int linesPerChannel = 40;
};

QByteArray MakeListingZip(const ListingShape& shape);
