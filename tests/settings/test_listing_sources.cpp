// The listing address setting's sources: an address each, with its time correction after '#',
// as the dialog's lines and the environment variable give them.
#include "common/test_main.h"
#include "settings/listing_sources.h"

class TestListingSources : public QObject {
    Q_OBJECT
private slots:
    void oneSource_data();
    void oneSource();
    void severalSources_data();
    void severalSources();
    void environmentForm();
};

void TestListingSources::oneSource_data() {
    // Each row holds the entry, the expected address and correction, and a piece of text the
    // problem must contain.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("correction"); // as the archiver reads it
    QTest::addColumn<QString>("refusal");    // stands in the problem; empty: taken

    const QString a = "http://a.example/guide.xml";
    QTest::newRow("an address alone") << a << a << ""
                                      << "";
    QTest::newRow("hours") << a + "#shift=+1h" << a << "shift=+1h"
                           << "";
    QTest::newRow("minutes back") << a + "#shift=-30m" << a << "shift=-30m"
                                  << "";
    QTest::newRow("hours and minutes") << a + "#shift=+1h30m" << a << "shift=+1h30m"
                                       << "";
    // A correction is given back normalised: -90m becomes -1h30m, and +0h becomes no correction at
    // all.
    QTest::newRow("minutes beyond an hour, written as the archiver reads them")
        << a + "#shift=-90m" << a << "shift=-1h30m"
        << "";
    QTest::newRow("a whole day") << a + "#shift=-24h" << a << "shift=-24h"
                                 << "";
    QTest::newRow("a shift of nothing is no correction") << a + "#shift=+0h" << a << ""
                                                         << "";
    // Blanks around the address, the '#' and the correction are trimmed.
    QTest::newRow("blanks around the #")
        << "  " + a + "  #  zone=Asia/Shanghai " << a << "zone=Asia/Shanghai"
        << "";
    QTest::newRow("a zone") << a + "#zone=Europe/London" << a << "zone=Europe/London"
                            << "";
    QTest::newRow("a zone of three parts")
        << a + "#zone=America/Argentina/Buenos_Aires" << a << "zone=America/Argentina/Buenos_Aires"
        << "";

    // A shift must be a sign, then hours, then minutes, using only the units h and m.
    QTest::newRow("no sign") << a + "#shift=1h" << a << ""
                             << "正负号";
    QTest::newRow("a unit it doesn't know") << a + "#shift=+1d" << a << ""
                                            << "正负号";
    QTest::newRow("minutes before hours") << a + "#shift=+30m1h" << a << ""
                                          << "正负号";
    QTest::newRow("a sign alone") << a + "#shift=+" << a << ""
                                  << "正负号";
    // Exactly 24 hours is taken; one minute more is refused.
    QTest::newRow("more than a day") << a + "#shift=+24h1m" << a << ""
                                     << "24 小时";
    QTest::newRow("far more than a day") << a + "#shift=+99999m" << a << ""
                                         << "24 小时";
    QTest::newRow("a zone that doesn't exist") << a + "#zone=Mars/Olympus" << a << ""
                                               << "Mars/Olympus";
    // A zone must be a known name, not an offset, empty text or a path; an unknown name is quoted
    // in the message.
    QTest::newRow("an offset is not a zone") << a + "#zone=UTC+08:00" << a << ""
                                             << "时区名称";
    QTest::newRow("an empty zone") << a + "#zone=" << a << ""
                                   << "时区名称";
    QTest::newRow("a path in the zone") << a + "#zone=../../etc/passwd" << a << ""
                                        << "时区名称";
    // Only shift= or zone= may follow the '#'; the message quotes an example shift.
    QTest::newRow("neither a shift nor a zone") << a + "#page2" << a << ""
                                                << "shift=+1h";
    QTest::newRow("a # with nothing after") << a + "#" << a << ""
                                            << "shift=+1h";
    QTest::newRow("a correction without its address") << "#shift=+1h"
                                                      << ""
                                                      << ""
                                                      << "缺少列表地址";
    // The address is checked first, so a valid correction does not hide an ftp address.
    QTest::newRow("the address's own problem comes first") << "ftp://a.example/g.xml#shift=+1h"
                                                           << "ftp://a.example/g.xml"
                                                           << ""
                                                           << "http://";
}

void TestListingSources::oneSource() {
    QFETCH(QString, entry);
    QFETCH(QString, address);
    QFETCH(QString, correction);
    QFETCH(QString, refusal);
    const ParsedListingSource parsed = ParseListingSource(entry);
    // contains("") is true for any problem, so the isEmpty comparison is what makes an empty
    // refusal require no problem at all.
    QVERIFY2(parsed.problem.contains(refusal) && parsed.problem.isEmpty() == refusal.isEmpty(),
             qPrintable(parsed.problem));
    // The address is compared even for refused entries, since it is split off before the
    // correction is judged.
    QCOMPARE(parsed.source.address, address);
    if (refusal.isEmpty())
        QCOMPARE(parsed.source.correction, correction);
}

void TestListingSources::severalSources_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("sources");   // how many it holds when taken
    QTest::addColumn<int>("problemAt"); // -1: taken
    const QString a = "http://a.example/g.zip";
    const QString b = "https://b.example/g.xml.gz";
    // Empty and blank-only lines are skipped and add no source.
    QTest::newRow("two, empty lines between")
        << QStringList{a, "", " ", b + "#shift=+8h"} << 2 << -1;
    QTest::newRow("none") << QStringList{"", ""} << 0 << -1;
    // problemAt counts skipped lines too, so the third line is index 2; a refusal leaves no
    // sources at all.
    QTest::newRow("the second refused, named by its position")
        << QStringList{a, "", b + "#zone=Nowhere"} << 0 << 2;
    // Fetching one listing twice would only bring its channels twice.
    QTest::newRow("an address twice, other corrections")
        << QStringList{a, b, a + "#shift=+1h"} << 0 << 2;
    QStringList many;
    // many holds kMaxListingSources + 1 addresses; mid(1) leaves exactly the limit, while the full
    // list is refused at index kMaxListingSources, the first one past it.
    for (int i = 0; i <= kMaxListingSources; ++i)
        many << QStringLiteral("http://s%1.example/g.zip").arg(i);
    QTest::newRow("as many as the archiver reads") << many.mid(1) << int(kMaxListingSources) << -1;
    QTest::newRow("one more than it reads") << many << 0 << int(kMaxListingSources);
}

void TestListingSources::severalSources() {
    QFETCH(QStringList, entries);
    QFETCH(int, sources);
    QFETCH(int, problemAt);
    const ParsedListingSources parsed = ParseListingSources(entries);
    QCOMPARE(parsed.problemAt, problemAt);
    // Problem text is present exactly when problemAt is 0 or more.
    QCOMPARE(parsed.problem.isEmpty(), problemAt < 0);
    QCOMPARE(parsed.sources.size(), sources);
}

// What the dialog keeps, given to the environment's form and read back, is the same sources.
void TestListingSources::environmentForm() {
    const ParsedListingSources lines =
        ParseListingSources({"http://a.example/g.zip # shift=+1h",
                             "http://b.example/g.xml#zone=Asia/Tokyo", "http://c.example/g.zip"});
    QVERIFY(lines.problem.isEmpty());
    // Spaces around the '#' are dropped, and sources are joined by single spaces.
    const QString text = EnvironmentSourcesText(lines.sources);
    QCOMPARE(text, "http://a.example/g.zip#shift=+1h http://b.example/g.xml#zone=Asia/Tokyo "
                   "http://c.example/g.zip");
    const ParsedListingSources back =
        ParseListingSources(EnvironmentSourceEntries(" \t" + text + "\n"));
    QVERIFY(back.problem.isEmpty());
    QCOMPARE(back.sources, lines.sources);
}

TELMORA_TEST_MAIN_CORE(TestListingSources)
#include "test_listing_sources.moc"
