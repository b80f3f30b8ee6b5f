// The map's one-pixel raster: lines land on the pixels they step through, far coordinates are
// cut without harm, and drawing an image in parts gives the pixels of drawing it whole.
#include "outlineraster.h"

#include <QTest>

// Draws into small white images in memory and checks the result pixel by pixel. The table-driven
// test sends one line per row through OutlineRaster and counts the pixels that took its colour.
// The second test replays a fixed scene, once with the whole image as clip and once through four
// clips into a second image, and compares the two. Both start from the same blank canvas and tally
// by exact colour, so the colours in a scene must differ from each other.
class TestOutlineRaster : public QObject {
    Q_OBJECT

    static QImage Blank() {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }
    static int Count(const QImage& image, QRgb colour) {
        int n = 0;
        // pixel() reports full alpha for an RGB32 image, so the alpha bits are set on the wanted
        // colour too.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == (0xFF000000u | colour);
        return n;
    }

private slots:
    void linesStepThroughTheirPixels_data() {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<QPoint>("inside"); // one pixel the line must set
        QTest::newRow("across") << QPointF(2.5, 3.5) << QPointF(12.5, 3.5) << 11 << QPoint(7, 3);
        QTest::newRow("down") << QPointF(5.2, 1.7) << QPointF(5.9, 20.1) << 20 << QPoint(5, 10);
        QTest::newRow("diagonal") << QPointF(0.5, 0.5) << QPointF(9.5, 9.5) << 10 << QPoint(4, 4);
        // x runs from pixel 30 down to 10, both ends included, which makes 21; halfway lies (20,
        // 15).
        QTest::newRow("backwards")
            << QPointF(30.5, 20.5) << QPointF(10.5, 10.5) << 21 << QPoint(20, 15);
        QTest::newRow("one pixel") << QPointF(7.1, 7.9) << QPointF(7.8, 7.2) << 1 << QPoint(7, 7);
        QTest::newRow("past every edge")
            << QPointF(-1e30, 15.5) << QPointF(1e30, 15.5) << 40 << QPoint(0, 15);
        // No pixel is set here, and the negative point tells the test to skip its look at a single
        // pixel.
        QTest::newRow("far away") << QPointF(1e9, 1e9) << QPointF(2e9, -3e9) << 0 << QPoint(-1, -1);
    }
    void linesStepThroughTheirPixels() {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(int, pixels);
        QFETCH(QPoint, inside);
        QImage image = Blank();
        OutlineRaster(image, image.rect()).Line(from, to, qRgb(255, 0, 0));
        QCOMPARE(Count(image, qRgb(255, 0, 0)), pixels);
        if (inside.x() >= 0) QCOMPARE(image.pixel(inside), qRgb(255, 0, 0));
    }

    void drawingInPartsGivesTheWhole() {
        const QPointF outline[] = {{-5.3, 2.2},  {33.7, -8.1}, {45.2, 27.9},
                                   {12.4, 18.6}, {3.3, 29.5},  {20.1, 1.05}};
        const QPointF dots[] = {{0.5, 0.5}, {39.9, 29.9}, {20.2, 14.7}, {-1, 5}};
        auto draw = [&](QImage& image, const QRect& clip) {
            OutlineRaster raster(image, clip);
            raster.Fill(qRgb(250, 250, 247));
            raster.Outline(outline, 6, qRgb(0, 0, 255));
            raster.Line(QPointF(-1e30, -1e30), QPointF(1e30, 1e30), qRgb(0, 128, 0));
            raster.Points(dots, 4, qRgb(255, 0, 0));
        };
        QImage whole = Blank();
        draw(whole, whole.rect());
        QImage parts = Blank();
        // The clips tile the 40 by 30 image without gap or overlap: 17 + 23 and 9 + 31 across, 11
        // + 19 down. The vertical seams differ between the rows.
        for (const QRect& part :
             {QRect(0, 0, 17, 11), QRect(17, 0, 23, 11), QRect(0, 11, 9, 19), QRect(9, 11, 31, 19)})
            draw(parts, part);
        QCOMPARE(parts, whole);
        // Two blank images would also be equal, so this makes sure that the outline was drawn.
        QVERIFY(Count(whole, qRgb(0, 0, 255)) > 60);
        QCOMPARE(Count(whole, qRgb(255, 0, 0)), 3); // the fourth dot lies outside
    }
};

QTEST_GUILESS_MAIN(TestOutlineRaster)
#include "test_outlineraster.moc"
