/*
 * Reads XMLTV guides one after another through libxml2's SAX2 callbacks, pulling bytes from a
 * ReadAhead, and turns them into channels and programme lines. startElement, characters and
 * endElement track the depth and what is open, collecting texts into buffers bounded by a limit,
 * while endChannel and endProgramme settle each child of the root. Channels persist across guides:
 * a later guide's ids, or failing those its display names, are matched to earlier guides' channels
 * so that one channel keeps one entry. Programmes that pass the byte and entry limits go to the
 * sorter and the details store. halt() and the parser and source failures end a guide early.
 * nameChannelFiles needs the guides read first, since it names only channels that have programmes.
 */
#include "guide/guide_reader.h"

#include "guide/local_times.h"
#include "platform/folded_text.h"

#include <QSet>
#include <algorithm>
#include <cstring>
#include <libxml/encoding.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

namespace {

// Whether LANG is the reader's language, whose texts are preferred when a guide gives several.
bool isReadersLanguage(QByteArrayView lang) {
    return lang.compare("zh", Qt::CaseInsensitive) == 0 ||
           (lang.size() > 2 && lang.first(3).compare("zh-", Qt::CaseInsensitive) == 0) ||
           (lang.size() > 2 && lang.first(3).compare("zh_", Qt::CaseInsensitive) == 0);
}

// The parser never loads anything from outside the document; this answers any attempt.
xmlParserInputPtr refuseOutsideInput(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

} // namespace

void GuideReader::read(ReadAhead& source, quint32 sourceIndex, const TimeCorrection& correction) {
    // The previous guide's ids are remembered and then cleared, so this guide's own redeclarations
    // are judged afresh. firstOfSource_ marks where this guide's new channels begin.
    if (sourceIndex > 0) {
        rememberSourceChannels();
        channelIds_.clear();
        lastChannel_ = -1;
        declaredIds_.clear();
        firstOfSource_ = channels_.size();
    }
    sourceIndex_ = sourceIndex;
    correction_ = &correction;
    xmlInitParser();
    // The loader is set for the whole process, not for this parser context.
    xmlSetExternalEntityLoader(refuseOutsideInput);
    // Guides that say GB2312 or GBK often hold characters only their superset has.
    xmlAddEncodingAlias("GB18030", "GB2312");
    xmlAddEncodingAlias("GB18030", "GBK");
    xmlSAXHandler handler;
    // Zeroing leaves every callback not set here null. The SAX2 magic makes libxml2 call the
    // namespace-aware startElementNs and endElementNs.
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = [](void* self, const xmlChar* name, const xmlChar*, const xmlChar*,
                                int, const xmlChar**, int attributeCount, int,
                                const xmlChar** attributes) {
        static_cast<GuideReader*>(self)->startElement(name, attributeCount, attributes);
    };
    handler.endElementNs = [](void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
        static_cast<GuideReader*>(self)->endElement();
    };
    handler.characters = [](void* self, const xmlChar* text, int size) {
        static_cast<GuideReader*>(self)->characters(text, size);
    };
    // CDATA sections are collected like plain text.
    handler.cdataBlock = handler.characters;
    handler.serror = [](void* self, xmlErrorPtr error) {
        static_cast<GuideReader*>(self)->parserProblem(error);
    };
    // Entities are never looked up (no getEntity), the internal subset's declarations are
    // dropped (no entityDecl), and nothing outside the document is ever loaded.
    ctxt_ = xmlCreateIOParserCtxt(
        &handler, this,
        [](void* source, char* buffer, int size) {
            // A -1 from ReadAhead makes the parser see its input break off; the cause is read from
            // source.failure() below.
            return static_cast<ReadAhead*>(source)->read(buffer, size);
        },
        nullptr, &source, XML_CHAR_ENCODING_NONE);
    if (!ctxt_) {
        fatal_ = QStringLiteral("cannot start reading the guide: out of memory");
        return;
    }
    xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET);
    // Element names are compared by pointer below. That works only because lookUpNames interns
    // them in the parser's own dictionary, so it has to come after the context exists.
    if (lookUpNames())
        xmlParseDocument(ctxt_);
    else
        fatal_ = QStringLiteral("cannot start reading the guide: out of memory");
    if (ctxt_->myDoc)
        xmlFreeDoc(ctxt_->myDoc);
    xmlFreeParserCtxt(ctxt_);
    ctxt_ = nullptr;
    correction_ = nullptr;
    // Going past the input allowance is reported as the --max-input limit and not as a failed
    // source.
    if (source.overLimit()) {
        stop_ = Stop::LimitReached;
        stopReason_ = QStringLiteral("stopped: the run may read at most %1 bytes of guides "
                                     "(--max-input)")
                          .arg(limits_.maxInput);
    } else if (!source.failure().isEmpty())
        fatal_ = source.failure(); // the parser only saw that its input broke off
}

void GuideReader::nameChannelFiles() {
    QSet<QString> fileNames;         // case-folded
    QHash<QString, int> nextNumbers; // by case-folded name: where its namesakes' numbers go on
    for (Channel& channel : channels_) {
        if (!channel.hasProgrammes)
            continue;
        const QString name = QString::fromUtf8(channel.displayName);
        const QString id = QString::fromUtf8(channel.id).simplified();
        QString fileName = ChannelFileName(name, id);
        channel.shownName = name.isEmpty() ? id : name;
        QString folded = fileName.toCaseFolded();
        // With "News.txt", "news.txt" and "NEWS.txt", these become "News.txt", "news (2).txt" and
        // "NEWS (3).txt", and the later channels' shown names get " (2)" and " (3)".
        if (fileNames.contains(folded)) {
            const QString stem = fileName.chopped(4);
            // Numbers continue per base name, so a third namesake starts at 3 rather than trying 2
            // again. The loop also steps over a name another channel already holds, such as a
            // channel really called "News (2)".
            int& next = nextNumbers[folded];
            next = std::max(next, 2);
            int number;
            do {
                number = next++;
                fileName = QStringLiteral("%1 (%2).txt").arg(stem).arg(number);
                folded = fileName.toCaseFolded();
            } while (fileNames.contains(folded));
            channel.shownName += QStringLiteral(" (%1)").arg(number);
        }
        fileNames.insert(folded);
        channel.fileName = fileName.toUtf8();
    }
}

bool GuideReader::lookUpNames() {
    bool found = true;
    // found turns false when any lookup returns null, and read() then gives up as out of memory.
    const auto name = [&](const char* text) {
        const xmlChar* held =
            xmlDictLookup(ctxt_->dict, reinterpret_cast<const xmlChar*>(text), -1);
        found = found && held;
        return held;
    };
    names_ = {name("tv"),       name("channel"),     name("programme"), name("display-name"),
              name("icon"),     name("title"),       name("sub-title"), name("desc"),
              name("category"), name("episode-num"), name("rating"),    name("value"),
              name("id"),       name("start"),       name("stop"),      name("lang"),
              name("src"),      name("system")};
    return found;
}

QByteArrayView GuideReader::attribute(int count, const xmlChar** attributes, const xmlChar* name) {
    for (int i = 0; i < count; ++i) {
        // Only unprefixed attributes match. The value is not NUL-terminated and runs from a[3] to
        // a[4]. An absent attribute and an empty one both give an empty view.
        const xmlChar** a = attributes + 5 * i; // local name, prefix, URI, value, end
        if (a[0] == name && !a[1])
            return QByteArrayView(reinterpret_cast<const char*>(a[3]),
                                  reinterpret_cast<const char*>(a[4]));
    }
    return {};
}

void GuideReader::shortAttribute(QByteArray& into, int count, const xmlChar** attributes,
                                 const xmlChar* name) {
    AssignUtf8(into, attribute(count, attributes, name), kLongestText);
}

void GuideReader::halt(Stop why, const QString& reason) {
    stop_ = why;
    stopReason_ = reason;
    // stop_ is also checked in endProgramme, so a programme closed after a halt is not stored.
    xmlStopParser(ctxt_);
}

void GuideReader::startElement(const xmlChar* localName, int count, const xmlChar** attributes) {
    const xmlChar* const name = localName;
    // depth is the new element's depth: 0 for the root, 1 for a channel or programme, 2 for their
    // details, and 3 for a value inside a rating. Returning early still leaves depth_ raised,
    // which endElement balances.
    const int depth = depth_++;
    if (depth == 0) {
        if (name != names_.tv)
            halt(Stop::NotAGuide,
                 QStringLiteral("not an XMLTV guide: its root element is <%1>, not <tv>")
                     .arg(QString::fromUtf8(reinterpret_cast<const char*>(name))));
        return;
    }
    if (depth == 1) {
        // A new child of the root drops any collecting left over from the previous one.
        collecting_ = nullptr;
        elementLine_ = line();
        if (name == names_.channel) {
            inside_ = Inside::Channel;
            AssignUtf8(channelId_, attribute(count, attributes, names_.id), kLongestText);
            channelNames_.clear();
            channelIcon_.clear();
        } else if (name == names_.programme) {
            startProgramme(FirstUtf8(attribute(count, attributes, names_.channel), kLongestText),
                           attribute(count, attributes, names_.start));
            // An absent or unreadable stop gives no value, which is stored as kNoStop.
            programme_.stop = correction_->epochOf(attribute(count, attributes, names_.stop));
            // Nothing of a programme left out is collected, sorted or stored.
            inside_ = leaveOutProgramme() ? Inside::Nothing : Inside::Programme;
        } else {
            inside_ = Inside::Nothing;
        }
        return;
    }
    // inRating_ is set only for the programme's first rating, so only that rating's value is
    // collected.
    if (depth == 3 && inside_ == Inside::Programme && inRating_ && name == names_.value) {
        collectDetail(programme_.rating, kLongestText);
        return;
    }
    if (depth != 2)
        return;
    const QByteArrayView lang = attribute(count, attributes, names_.lang);
    if (inside_ == Inside::Channel) {
        // The first name names the file; all of them go to the details.
        if (name == names_.displayName) {
            channelNames_.append({{}, lang.toByteArray()});
            collectDetail(channelNames_.back().text, kLongestText);
        } else if (name == names_.icon && channelIcon_.isEmpty()) {
            shortAttribute(channelIcon_, count, attributes, names_.src);
        }
        return;
    }
    if (inside_ != Inside::Programme)
        return;
    // Of the texts given in several languages, the first in the reader's language counts,
    // else the first.
    if (name == names_.title)
        collectPreferred(programme_.title, haveTitle_, lang, kLongestText);
    else if (name == names_.subTitle)
        collectPreferred(programme_.subTitle, haveSubTitle_, lang, kLongestText);
    else if (name == names_.desc)
        collectPreferred(programme_.description, haveDescription_, lang, kLongestDescription);
    else if (name == names_.category || name == names_.episodeNum) {
        // Each category or episode-num takes a detail slot; its note is the lang attribute for a
        // category and the system attribute for an episode number.
        const bool category = name == names_.category;
        GuideDetail& detail = nextDetail();
        detail.kind = category ? "category" : "episode-num";
        shortAttribute(detail.note, count, attributes, category ? names_.lang : names_.system);
        collectDetail(detail.value, kLongestText);
    } else if (name == names_.rating && !haveRating_) {
        haveRating_ = inRating_ = true;
        shortAttribute(programme_.ratingSystem, count, attributes, names_.system);
    } else if (name == names_.icon && programme_.icon.isEmpty()) {
        shortAttribute(programme_.icon, count, attributes, names_.src);
    }
}

void GuideReader::collectPreferred(GuideText& into, bool& have, QByteArrayView lang,
                                   qsizetype limit) {
    // A second text replaces the first only when the first is not in the reader's language and the
    // new one is. A title in "en" followed by one in "zh-CN" is replaced, while "zh" followed by
    // "zh_TW" stays.
    if (have && (isReadersLanguage(into.lang) || !isReadersLanguage(lang)))
        return;
    into.text.truncate(0);
    into.lang.truncate(0);
    AppendBytes(into.lang, lang.first(std::min<qsizetype>(lang.size(), 64)));
    collect(into.text, have);
    // This is set after collect(), which sets kLongestText, so the description's own limit wins.
    collectLimit_ = limit;
}

void GuideReader::collectDetail(QByteArray& into, qsizetype limit) {
    collecting_ = &into;
    collectLimit_ = limit;
}

void GuideReader::startProgramme(QByteArrayView channelId, QByteArrayView start) {
    // A channel need not be declared, nor before its programmes: the format makes its
    // details optional.
    programmeChannel_ = channelId.isEmpty() ? -1 : channelIndex(channelId);
    start_ = correction_->epochOf(start);
    if (!start_)
        badStart_ = FirstUtf8(start, kLongestText).toByteArray();
    programme_.title.text.truncate(0);
    programme_.subTitle.text.truncate(0);
    programme_.description.text.truncate(0);
    programme_.title.lang.truncate(0);
    programme_.subTitle.lang.truncate(0);
    programme_.description.lang.truncate(0);
    programme_.rating.truncate(0);
    programme_.ratingSystem.truncate(0);
    programme_.icon.truncate(0);
    detailsUsed_ = 0;
    haveTitle_ = haveSubTitle_ = haveDescription_ = haveRating_ = inRating_ = false;
}

GuideDetail& GuideReader::nextDetail() {
    QList<GuideDetail>& details = programme_.details;
    // Slots from earlier programmes are reused with their value emptied; endProgramme cuts the
    // list back to the slots used.
    if (detailsUsed_ == details.size())
        details.append(GuideDetail{});
    GuideDetail& detail = details[detailsUsed_++];
    detail.value.truncate(0);
    return detail;
}

bool GuideReader::leaveOutProgramme() {
    // A programme without a channel is not left out here; endProgramme skips it with a message.
    if (programmeChannel_ < 0 || choice_.chooses(channels_[programmeChannel_]))
        return false;
    channels_[programmeChannel_].leftOut = true;
    ++leftOut_;
    return true;
}

void GuideReader::collect(QByteArray& into, bool& have) {
    have = true;
    collecting_ = &into;
    collectLimit_ = kLongestText;
}

void GuideReader::characters(const xmlChar* text, int size) {
    // The buffer grows at most one byte past the limit. With limit 10, 8 bytes held and 5
    // arriving, 3 are appended to make 11, and later text is ignored; cutting to the limit happens
    // at the element's end.
    if (!collecting_ || collecting_->size() > collectLimit_)
        return;
    AppendBytes(
        *collecting_,
        QByteArrayView(text, std::min<qsizetype>(size, collectLimit_ + 1 - collecting_->size())));
}

void GuideReader::endElement() {
    const int depth = --depth_;
    // startElement took depth_ before raising it, so depth here is the closed element's own depth.
    // Closing a detail or a rating value ends its collecting.
    if (depth == 2 || depth == 3)
        collecting_ = nullptr;
    if (depth == 2)
        inRating_ = false;
    if (depth != 1)
        return;
    if (inside_ == Inside::Channel)
        endChannel();
    else if (inside_ == Inside::Programme)
        endProgramme();
    inside_ = Inside::Nothing;
}

qsizetype GuideReader::channelIndex(QByteArrayView id) {
    // The key looked up, not the channel's own id: a later guide's id may stand for an earlier
    // guide's channel of another id.
    if (lastChannel_ >= 0 && QByteArrayView(lastChannelKey_) == id)
        return lastChannel_;
    // Consecutive programmes of one channel reuse this result without a hash lookup.
    lastChannel_ = channelIndexOf(id);
    lastChannelKey_.resize(0);
    lastChannelKey_.append(id);
    return lastChannel_;
}

qsizetype GuideReader::channelIndexOf(QByteArrayView id) {
    // The raw key avoids a copy for the lookup and lives only within this call.
    const QByteArray key = QByteArray::fromRawData(id.data(), id.size());
    const auto found = channelIds_.constFind(key);
    if (found != channelIds_.cend())
        return *found;
    // An id an earlier guide used maps to that guide's channel and is recorded for this guide.
    if (const auto earlier = earlierIds_.constFind(key); earlier != earlierIds_.cend()) {
        channelIds_.insert(id.toByteArray(), *earlier);
        return *earlier;
    }
    // Only new channels count against --max-entries. Past it, -1 leaves the programme or
    // declaration without a channel.
    if (++usage_.entries > limits_.maxEntries) {
        halt(Stop::LimitReached, QStringLiteral("stopped: the run may read at most %1 entries "
                                                "(--max-entries)")
                                     .arg(limits_.maxEntries));
        return -1;
    }
    channelIds_.insert(id.toByteArray(), channels_.size());
    channels_.append(Channel{id.toByteArray(), {}, {}, {}, false, false, {}, {}});
    return channels_.size() - 1;
}

void GuideReader::endChannel() {
    if (channelId_.isEmpty()) {
        log_.say(QStringLiteral("line %1: a channel without an id is skipped").arg(elementLine_));
        return;
    }
    qsizetype index = channelIndex(channelId_);
    if (index < 0)
        return;
    // declaredIds_ holds this guide's ids only; a declaration by a later guide is settled by
    // channel.declared below.
    if (declaredIds_.contains(channelId_)) {
        log_.say(QStringLiteral("line %1: channel %2 is declared again; the first declaration "
                                "stays")
                     .arg(elementLine_)
                     .arg(Quoted(channelId_)));
        return;
    }
    declaredIds_.insert(channelId_);
    for (GuideText& name : channelNames_) {
        FoldBlanks(name.text);
        CutUtf8(name.text, kLongestText);
    }
    // A channel new to this guide and an earlier guide's by name is that one: its entry, made
    // just now by this declaration, goes again.
    if (index == channels_.size() - 1 && index >= firstOfSource_ && !channels_[index].leftOut &&
        !channels_[index].hasProgrammes) {
        if (const qsizetype earlier = earlierChannelNamed(channelNames_); earlier >= 0) {
            channels_.removeLast();
            // The entry count is given back. The id, the returned index and the cache now all
            // point at the earlier channel, since lastChannelKey_ was just set to this id.
            --usage_.entries;
            channelIds_[channelId_] = index = lastChannel_ = earlier;
        }
    }
    Channel& channel = channels_[index];
    // The first guide that declares a channel names it.
    if (channel.declared)
        return;
    // The first name names the file; all of them go to the details.
    channel.displayName = channelNames_.isEmpty() ? QByteArray() : channelNames_[0].text;
    channel.names = channelNames_;
    channel.icon = channelIcon_;
    channel.declared = true;
}

void GuideReader::endProgramme() {
    // The rooms of details the programme did not use go.
    programme_.details.resize(detailsUsed_);
    FoldBlanks(programme_.title.text);
    FoldBlanks(programme_.subTitle.text);
    CutUtf8(programme_.title.text, kLongestText);
    CutUtf8(programme_.subTitle.text, kLongestText);
    CutUtf8(programme_.description.text, kLongestDescription);
    FoldBlanks(programme_.rating);
    for (GuideDetail& detail : programme_.details) {
        FoldBlanks(detail.value);
        CutUtf8(detail.value, kLongestText);
    }
    // The line's text: the title, then the sub-title.
    QByteArray& text = line_;
    text.truncate(0);
    AppendBytes(text, programme_.title.text);
    const QByteArray& subTitle = programme_.subTitle.text;
    // A sub-title equal to the title is not repeated; "News" with "Evening" gives "News Evening".
    if (!subTitle.isEmpty() && subTitle != text) {
        if (!text.isEmpty())
            text += ' ';
        AppendBytes(text, subTitle);
    }
    CutUtf8(text, 2 * kLongestText);
    // The text is built even after a halt, but nothing is stored then.
    if (stop_ != Stop::None)
        return;
    if (programmeChannel_ < 0) {
        log_.say(QStringLiteral("line %1: programme %2 without a channel is skipped")
                     .arg(elementLine_)
                     .arg(Quoted(text)));
        ++skipped_;
        return;
    }
    if (!start_) {
        log_.say(
            QStringLiteral("line %1: programme %2 of channel %3 is skipped: its start %4 "
                           "is not an XMLTV time")
                .arg(elementLine_)
                .arg(Quoted(text), Quoted(channels_[programmeChannel_].id), Quoted(badStart_)));
        ++skipped_;
        return;
    }
    // What its line will take: the time, a blank, the text and the line end.
    pendingBytes_ += quint64(text.size()) + 7;
    // The min keeps the subtraction from wrapping when usage_.bytes is already past maxBytes. With
    // maxBytes 1000 and 400 used, the run halts once pending passes 600.
    if (pendingBytes_ > limits_.maxBytes - std::min(usage_.bytes, limits_.maxBytes)) {
        halt(Stop::LimitReached,
             QStringLiteral("stopped: the run may write at most %1 bytes (--max-bytes)")
                 .arg(limits_.maxBytes));
        return;
    }
    channels_[programmeChannel_].hasProgrammes = true;
    ++programmes_;
    // The details store gets the programme only if the sorter took it.
    if (!sorter_.add(quint32(programmeChannel_), *start_, text, sourceIndex_,
                     programme_.stop.value_or(kNoStop)))
        halt(Stop::SortFailed, sorter_.failure());
    else if (!details_.addProgramme(programmeChannel_, *start_, programme_, sourceIndex_))
        halt(Stop::DetailsFailed, details_.failure());
}

qsizetype GuideReader::earlierChannelNamed(const QList<GuideText>& names) const {
    if (earlierNames_.isEmpty())
        return -1;
    // Names are tried in declaration order, and the first one an earlier guide used wins.
    for (const GuideText& name : names)
        if (const auto found =
                earlierNames_.constFind(CaseAndWidthFolded(QString::fromUtf8(name.text)));
            found != earlierNames_.cend())
            return *found;
    return -1;
}

void GuideReader::rememberSourceChannels() {
    // Where two channels share an id or a name, the first guide's stays.
    for (auto id = channelIds_.cbegin(); id != channelIds_.cend(); ++id)
        if (!earlierIds_.contains(id.key()))
            earlierIds_.insert(id.key(), id.value());
    // Only channels made by the guide just read are added, from firstOfSource_ on. Empty folded
    // names match nothing.
    for (qsizetype i = firstOfSource_; i < channels_.size(); ++i)
        for (const GuideText& name : channels_[i].names) {
            const QString folded = CaseAndWidthFolded(QString::fromUtf8(name.text));
            if (!folded.isEmpty() && !earlierNames_.contains(folded))
                earlierNames_.insert(folded, i);
        }
}

void GuideReader::parserProblem(const xmlError* error) {
    // libxml2's xmlError holds the column in int2.
    const QString where = QStringLiteral("line %1, column %2").arg(error->line).arg(error->int2);
    const bool fatal = error->level == XML_ERR_FATAL;
    // Only the first fatal problem is kept; after it, even warnings are no longer logged.
    if (!fatal_.isEmpty())
        return;
    // The parser knows no entity, as none is ever expanded: it would call one the guide
    // declares itself "not defined". Where the format makes the reference an error the
    // guide is refused; else the reference is left out of the text.
    if ((error->code == XML_ERR_UNDECLARED_ENTITY || error->code == XML_WAR_UNDECLARED_ENTITY) &&
        error->str1) {
        const QString entity = QString::fromUtf8(error->str1);
        if (fatal)
            fatal_ = QStringLiteral("the guide is refused at %1: it uses the entity &%2;, and "
                                    "entities are never expanded")
                         .arg(where, entity);
        else
            log_.say(QStringLiteral("%1: the entity &%2; is left out: entities are never "
                                    "expanded")
                         .arg(where, entity));
        return;
    }
    // libxml2 messages end in a line break, hence the trim.
    const QString message = QString::fromUtf8(error->message ? error->message : "").trimmed();
    if (fatal)
        fatal_ = QStringLiteral("the guide is malformed at %1: %2").arg(where, message);
    else
        log_.say(where + ": " + message);
}
