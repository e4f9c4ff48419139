#pragma once

// The details of an unpacked XMLTV guide, kept beside its channel files in one SQLite file of
// the working folder. The clean-up script deletes channel files and archives by their
// extensions; this name matches none of its patterns, and the update keeps and restores the file
// with the channel files.
//
// channel:   one row per channel file written: the file's name and size when written (details
//            are used only while the file still has that size, so a later listing of another
//            kind never borrows them), the guide's id for the channel and its icon.
// channel_name: the channel's display names in the guide's order, each with its language.
// channel_source: where several guides were merged, the addresses of those the channel file's
//            programmes came from, in the order the guides were given.
// programme: start and stop in seconds since 1970 UTC (stop NULL when the guide gives none),
//            the title, sub-title and description each with its language, the rating and icon,
//            and the guide it came from (counted from 0 in the order the guides were given).
// programme_detail: the categories (kind 'category', note = language) and episode numbers
//            (kind 'episode-num', note = numbering system), in the guide's order.
inline constexpr char kGuideDetailsFileName[] = "guide-details.sqlite";

inline constexpr char kGuideDetailsSchema[] =
    "CREATE TABLE channel(id INTEGER PRIMARY KEY, file TEXT NOT NULL, file_size INTEGER NOT NULL,"
    " guide_id TEXT NOT NULL, icon TEXT);"
    "CREATE TABLE channel_name(channel INTEGER NOT NULL, name TEXT NOT NULL, lang TEXT);"
    "CREATE TABLE channel_source(channel INTEGER NOT NULL, address TEXT NOT NULL);"
    "CREATE TABLE programme(id INTEGER PRIMARY KEY, channel INTEGER NOT NULL,"
    " start INTEGER NOT NULL, stop INTEGER, title TEXT NOT NULL, title_lang TEXT,"
    " sub_title TEXT, sub_title_lang TEXT, description TEXT, description_lang TEXT,"
    " rating TEXT, rating_system TEXT, icon TEXT, source INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE programme_detail(programme INTEGER NOT NULL, kind TEXT NOT NULL, note TEXT,"
    " value TEXT NOT NULL);";

// Made with the tables: the details come in the order of their programmes, so each key goes at
// the index's end, beside the reading of the guide rather than after it.
inline constexpr char kGuideDetailsAppendedIndexes[] =
    "CREATE INDEX detail_by_programme ON programme_detail(programme);";
// Made once every row is in: building them at the end is cheaper than keeping them up to date.
inline constexpr char kGuideDetailsIndexes[] =
    "CREATE INDEX channel_by_file ON channel(file);"
    "CREATE INDEX programme_by_start ON programme(channel, start);";
