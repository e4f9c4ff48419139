// The arithmetic of a growing window: controls anchored to their parent's edges, places scaled
// with the fonts, the frame dragged by its edges, and the scale taken from the desktop's font.
#include "common/test_main.h"
#include "form/anchors.h"
#include "form/font_scale.h"
#include "form/title_bar.h"

#include <QFont>

// Declaring Anchors and Qt::Edges as meta-types lets them be columns of the data tables below and
// be read back by QFETCH.
Q_DECLARE_METATYPE(Anchors)
Q_DECLARE_METATYPE(Qt::Edges)

class TestGeometry : public QObject {
    Q_OBJECT
private slots:
    void anchoredRect_data();
    void anchoredRect();
    void scaledRectKeepsNeighboursTouching();
    void resizedFrame_data();
    void resizedFrame();
    void frameEdgesAt_data();
    void frameEdgesAt();
    void fontScale_data();
    void fontScale();
};

void TestGeometry::anchoredRect_data() {
    QTest::addColumn<QRect>("design");
    QTest::addColumn<Anchors>("anchors");
    QTest::addColumn<QSize>("parent"); // the parent was 625 x 548
    QTest::addColumn<QRect>("place");
    const QRect button(533, 488, 87, 29);
    // With only the left and top anchors, the design place comes back unchanged, however large the
    // parent grows.
    QTest::newRow("left top: stays") << button << kAnchorTopLeft << QSize(1000, 700) << button;
    // Right and bottom anchors move the control by the parent's growth and keep its size: 533 +
    // (1000 − 625) = 908 and 488 + (700 − 548) = 640.
    QTest::newRow("right bottom: follows the corner")
        << button << Anchors{Anchor::Right, Anchor::Bottom} << QSize(1000, 700)
        << QRect(908, 640, 87, 29);
    // Anchored on all four sides, the control grows as much as the parent: 625 + 375 = 1000 wide
    // and 375 + 152 = 527 high.
    QTest::newRow("all four: stretches")
        << QRect(0, 84, 625, 375) << kAnchorAll << QSize(1000, 700) << QRect(0, 84, 1000, 527);
    // With no anchors the control moves by half the growth, rounded down: 96 + 376/2 = 284, and
    // 128 + 153/2 = 204.5 gives 204.
    QTest::newRow("none: keeps to the middle")
        << QRect(96, 128, 409, 41) << Anchors() << QSize(1001, 701) << QRect(284, 204, 409, 41);
    // A smaller parent works the same way with negative growth: width 616 − 25 = 591, top 459 − 48
    // = 411.
    QTest::newRow("left right bottom, parent smaller")
        << QRect(5, 459, 616, 24) << Anchors{Anchor::Left, Anchor::Right, Anchor::Bottom}
        << QSize(600, 500) << QRect(5, 411, 591, 24);
    QTest::newRow("described size: unchanged")
        << button << Anchors{Anchor::Right, Anchor::Bottom} << QSize(625, 548) << button;
}

void TestGeometry::anchoredRect() {
    QFETCH(QRect, design);
    QFETCH(Anchors, anchors);
    QFETCH(QSize, parent);
    QFETCH(QRect, place);
    // Each row's design rect belongs to a 625 × 548 parent, which is the design size passed here.
    QCOMPARE(AnchoredRect(design, anchors, QSize(625, 548), parent), place);
}

// The buttons of the bottom row, 7 pixels apart at 12 pixels, stay apart and in order when the
// scale is not a whole number; at scale 1 nothing moves.
void TestGeometry::scaledRectKeepsNeighboursTouching() {
    const QRect list(0, 0, 129, 345), splitter(129, 0, 3, 345), memo(132, 0, 485, 345);
    for (const qreal scale : {1.0, 13.0 / 12, 1.5, 20.0 / 12, 2.0}) {
        // At fractional scales such as 13/12, rounding each width on its own could leave a gap or
        // an overlap; these checks need each right edge to meet the next left edge.
        QCOMPARE(ScaledRect(list, scale).right() + 1, ScaledRect(splitter, scale).left());
        QCOMPARE(ScaledRect(splitter, scale).right() + 1, ScaledRect(memo, scale).left());
        QCOMPARE(ScaledSize(QSize(625, 548), scale).width(),
                 ScaledRect(QRect(0, 0, 625, 548), scale).width());
    }
    QCOMPARE(ScaledRect(QRect(533, 488, 87, 29), 1.0), QRect(533, 488, 87, 29));
    // The height is 49, not 29 × 20/12 ≈ 48, because both edges are scaled and rounded: 488 →
    // 813.3 → 813 and 517 → 861.7 → 862. In the same way 533 → 888 and 620 → 1033 give 145 wide.
    QCOMPARE(ScaledRect(QRect(533, 488, 87, 29), 20.0 / 12), QRect(888, 813, 145, 49));
}

void TestGeometry::resizedFrame_data() {
    QTest::addColumn<Qt::Edges>("edges");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("frame");
    // Only the right edge moves here, so the vertical 9 of the delta is ignored.
    QTest::newRow("right out") << Qt::Edges(Qt::RightEdge) << QPoint(50, 9)
                               << QRect(100, 100, 681, 580);
    QTest::newRow("left out") << Qt::Edges(Qt::LeftEdge) << QPoint(-50, 9)
                              << QRect(50, 100, 681, 580);
    // Dragging the top edge 200 down would take the height below the least size of 580, so the top
    // stays put and the frame keeps its size.
    QTest::newRow("top in, stops at the least size")
        << Qt::Edges(Qt::TopEdge) << QPoint(0, 200) << QRect(100, 100, 631, 580);
    // The width cannot fall below 631, so the −40 has no effect, while the bottom edge moving 70
    // makes the height 650.
    QTest::newRow("bottom right in and out")
        << (Qt::BottomEdge | Qt::RightEdge) << QPoint(-40, 70) << QRect(100, 100, 631, 650);
    // Moving the left and top edges outward shifts the origin and grows the size by the same
    // amounts: 641 × 600 at (90, 80).
    QTest::newRow("top left out") << (Qt::TopEdge | Qt::LeftEdge) << QPoint(-10, -20)
                                  << QRect(90, 80, 641, 600);
}

void TestGeometry::resizedFrame() {
    QFETCH(Qt::Edges, edges);
    QFETCH(QPoint, delta);
    QFETCH(QRect, frame);
    // The frame starts at its least size of 631 × 580, so any inward drag is stopped at once.
    QCOMPARE(ResizedFrame(QRect(100, 100, 631, 580), edges, delta, QSize(631, 580)), frame);
}

void TestGeometry::frameEdgesAt_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<Qt::Edges>("edges");
    QTest::newRow("inside") << QPoint(3, 3) << Qt::Edges();
    QTest::newRow("outside") << QPoint(631, 10) << Qt::Edges();
    QTest::newRow("left") << QPoint(0, 300) << Qt::Edges(Qt::LeftEdge);
    QTest::newRow("right") << QPoint(630, 300) << Qt::Edges(Qt::RightEdge);
    QTest::newRow("bottom") << QPoint(300, 578) << Qt::Edges(Qt::BottomEdge);
    QTest::newRow("top near the left corner") << QPoint(15, 0) << (Qt::TopEdge | Qt::LeftEdge);
    QTest::newRow("right near the bottom corner")
        << QPoint(629, 570) << (Qt::RightEdge | Qt::BottomEdge);
}

void TestGeometry::frameEdgesAt() {
    QFETCH(QPoint, at);
    QFETCH(Qt::Edges, edges);
    // The border is 3 px and the corner zone 16 px. (3, 3) is inside because only 0–2 count as
    // edge. (629, 570) also counts as bottom because 570 lies within 16 px of 580.
    QCOMPARE(FrameEdgesAt(at, QSize(631, 580), 3, 16), edges);
}

void TestGeometry::fontScale_data() {
    QTest::addColumn<QFont>("desktop");
    QTest::addColumn<qreal>("dotsPerInch");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<qreal>("scale");
    const auto points = [](qreal size) {
        QFont font;
        font.setPointSizeF(size);
        return font;
    };
    const auto pixels = [](int size) {
        QFont font;
        font.setPixelSize(size);
        return font;
    };
    // The scale is the desktop font's pixel size over 12: 9 pt × 96/72 = 12 px gives 1.
    QTest::newRow("9 pt at 96 dpi: 12 px") << points(9) << 96.0 << false << 1.0;
    // A 10 px font gives a scale of 1, not 10/12, so the window is not drawn smaller than its
    // described size.
    QTest::newRow("smaller: the described size") << pixels(10) << 96.0 << false << 1.0;
    QTest::newRow("20 px") << pixels(20) << 96.0 << false << 20.0 / 12;
    QTest::newRow("20 px, kept at 12") << pixels(20) << 96.0 << true << 1.0;
    // 11 pt × 96/72 = 14.67 px, which rounds to 15, giving a scale of 15/12.
    QTest::newRow("11 pt at 96 dpi: 15 px") << points(11) << 96.0 << false << 15.0 / 12;
    QTest::newRow("10 pt at 144 dpi: 20 px") << points(10) << 144.0 << false << 20.0 / 12;
}

void TestGeometry::fontScale() {
    QFETCH(QFont, desktop);
    QFETCH(qreal, dotsPerInch);
    QFETCH(bool, keep);
    QFETCH(qreal, scale);
    // FontPixels turns a point size into pixels at the given dpi and leaves a pixel-sized font as
    // it is. FontScale then turns those pixels into the window scale, or 1 when keep is set.
    QCOMPARE(FontScale(FontPixels(desktop, dotsPerInch), keep), scale);
}

TELMORA_TEST_MAIN_GUI(TestGeometry)
#include "test_geometry.moc"
