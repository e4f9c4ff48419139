#pragma once

#include <QByteArray>

// A listing archive like the broadcaster's: a zip holding rar archives that hold one
// code-page-936 text file per channel, under Chinese names, with lines like "19:00 新闻联播".
struct ListingShape {
    int channels = 60;
    int rarArchives = 3;
    int linesPerChannel = 40;
};

QByteArray MakeListingZip(const ListingShape& shape);
