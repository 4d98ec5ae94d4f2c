// The image viewer on real widgets: change propagation, layout, rendering paths, frame, dragging, lifetimes.
#include "common/imaging/BitmapQt.h"
#include "common/imaging/csImagingFramework.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <cmath>
#include <memory>
#include <set>

using namespace lumora;

namespace {

// The sizes of a preview page, so the fit tests below derive their expected rectangles from them;
// for example, fitting 3564 rows into a 350-pixel view scales by 350 / 3564.
constexpr int PageWidth = 2520;
constexpr int PageHeight = 3564;

// A white 24-bit page of the preview's size at 300 dpi, announced to the container's viewers.
void AssignPage(TcsAbstractImageContainer &container, int width = PageWidth, int height = PageHeight)
{
    // The resolution fields are set before Changed() so that every viewer sees the finished header
    // when the notification arrives. Without Changed() no viewer hears of the new page and nothing
    // is laid out.
    TcsBitmap &bitmap = container.Bitmap();
    bitmap.AllocateDIB(width, height, TPixelFormat::pf24bit);
    bitmap.InfoHeader()->biXPelsPerMeter = 12000;
    bitmap.InfoHeader()->biYPelsPerMeter = 12000;
    bitmap.Changed();
}

// Fit mode and centring are set before the container is attached, and the widget gets its size and
// is shown. The first change therefore reaches a viewer whose rules and size are already final.
// The viewer comes back as a unique_ptr, so it unregisters when it goes out of scope.
std::unique_ptr<TcsImageViewer> ShownViewer(TcsAbstractImageContainer *container, int width, int height,
    TFitMode fitMode = fmInWindow, bool center = true)
{
    auto viewer = std::make_unique<TcsImageViewer>();
    viewer->SetFitMode(fitMode);
    viewer->SetCenter(center);
    viewer->SetContainer(container);
    viewer->resize(width, height);
    viewer->show();
    return viewer;
}

// The image control's rectangle inside the scroller's viewport is what the layout tests compare
// against, because it is the output rectangle including frame and shadow.
QRect ControlGeometry(const TcsImageViewer &viewer)
{
    return viewer.Scroller()->ImageControl()->geometry();
}

// Mouse input as the window system delivers it to the scroller's viewport. Moves carry the left button as
// held: Qt hands a widget without mouse tracking only those.
void SendMouse(QWidget *viewport, QEvent::Type type, QPoint position)
{
    // A move reports NoButton as the acting button and Left in the held set. A press reports Left
    // as both. A release reports Left with nothing still held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    // The global position is mapped from the viewport, so a handler that reads either coordinate
    // sees a consistent point.
    QMouseEvent event(type, position, viewport->mapToGlobal(position), button, held, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// A picture of many small cells in four colours, held as an 8-bit palette image.
QImage PaletteCheckerboard(int width, int height)
{
    // Each index is (x / 3 + y / 2) % 4, which gives cells three pixels wide and two high. Pixel
    // (4, 1), for example, gets (1 + 0) % 4 = 1, which is white.
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(200, 30, 30), qRgb(20, 40, 220)});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint((x / 3 + y / 2) % 4));
    }
    return image;
}

// Both sides of a comparison are brought to one format, so a difference in pixel storage cannot
// fail an otherwise equal image.
QImage Rgb32(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// Counts its renderings, so that a test sees when the page is rescaled.
class TCountingTransformer : public TcsImageTransformer
{
public:
    using TcsImageTransformer::TcsImageTransformer;
    // Counts, then delegates to the base class, so the output is the same as an ordinary
    // transformer's and only the number of calls is new.
    void Render(QPainter &painter, const TImageRect &output) override
    {
        ++Renders;
        TcsImageTransformer::Render(painter, output);
    }
    int Renders = 0;
};

// A report page as the preview renders one: monospaced text on white paper at 300 dpi.
QImage TextPage()
{
    // The page is filled white first, so everything the text does not cover stays paper-white. The
    // screenshot test checks this in the right margin.
    QImage page(PageWidth, PageHeight, QImage::Format_RGB888);
    page.fill(Qt::white);
    QPainter painter(&page);
    // The font is requested by family only; Qt substitutes another monospaced face when that one
    // is absent. The 42-pixel size keeps the 50-pixel line pitch clear of overlap.
    QFont font("Liberation Mono");
    font.setPixelSize(42);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(150, 200, "LAGERSALDO PER ARTIKEL                       Sida   1");
    painter.drawText(150, 250, "Utskriven 2026-12-16 23:59                   BRASTA AB");
    for (int line = 0; line < 60; ++line) {
        const QString text = QString("%1  Artikel %2  %3 st  %4,%5 kr")
                                 .arg(10000 + line * 37)
                                 .arg(QChar('A' + line % 26))
                                 .arg(line * 13 % 500, 5)
                                 .arg(line * 977 % 10000, 6)
                                 .arg(line * 7 % 100, 2, 10, QChar('0'));
        painter.drawText(150, 400 + line * 50, text);
    }
    return page;
}

} // namespace

// Qt Test runs each private slot as a test. A slot named X_data runs first and feeds X one row at
// a time through QFETCH.
class TImagingFrameworkTest : public QObject
{
    Q_OBJECT

private slots:
    void changeReachesViewersInRegistrationOrderThenContainer_data();
    void changeReachesViewersInRegistrationOrderThenContainer();
    void outputRectangleOfFitRules_data();
    void outputRectangleOfFitRules();
    void clientToImageUndoesTheLayout();
    void frameAndShadowPixels();
    void pathsKeepPictureUpright_data();
    void pathsKeepPictureUpright();
    void transformerResamplesPaletteImageAsTrueColour();
    void plainPathSamplesNearestPixel();
    void rendersOncePerLayout();
    void disabledViewerKeepsLayoutUntilUpdateLayout();
    void handCursorOnlyWhenImageLargerThanView_data();
    void handCursorOnlyWhenImageLargerThanView();
    void draggingScrollsByMouseDelta();
    void removedPartnersAreForgotten();
    void screenshotInLightAndDarkPalettes();
};

// Each row names whether the container and the first viewer are enabled, and the space-separated
// order in which the OnChange handlers must fire.
void TImagingFrameworkTest::changeReachesViewersInRegistrationOrderThenContainer_data()
{
    QTest::addColumn<bool>("containerEnabled");
    QTest::addColumn<bool>("firstEnabled");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all enabled") << true << true << "second first container";
    QTest::newRow("container disabled reaches nobody") << false << true << "";
    QTest::newRow("disabled viewer skipped") << true << false << "second container";
}

// The second viewer registers before the first, so the log "second first container" proves that
// notification follows registration order, not creation order, and that the container's own
// handler comes last. A disabled container tells nobody; a disabled viewer is skipped without
// stopping the others.
void TImagingFrameworkTest::changeReachesViewersInRegistrationOrderThenContainer()
{
    QFETCH(bool, containerEnabled);
    QFETCH(bool, firstEnabled);
    QFETCH(QString, expected);

    TcsImageContainer container;
    TcsImageViewer first;
    TcsImageViewer second;
    // Registered in the opposite order to their creation.
    second.SetContainer(&container);
    first.SetContainer(&container);
    QStringList log;
    first.OnChange = [&] {
        log << "first";
    };
    second.OnChange = [&] {
        log << "second";
    };
    container.OnChange = [&] {
        log << "container";
    };
    container.SetEnabled(containerEnabled);
    first.SetEnabled(firstEnabled);

    AssignPage(container, 40, 30);

    QCOMPARE(log.join(' '), expected);
    // The scaler's image width is 40 only if the first viewer received the 40 × 30 page. A skipped
    // viewer was never laid out and keeps width 0.
    QCOMPARE(first.Scroller()->Scaler().ImageRect().Width(), firstEnabled && containerEnabled ? 40 : 0);
}

void TImagingFrameworkTest::outputRectangleOfFitRules_data()
{
    // The vertical scroll bar's width comes from the running style, so the to-width row computes
    // its expectation from it rather than from a fixed number.
    const int bar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QTest::addColumn<int>("fitMode");
    QTest::addColumn<bool>("center");
    QTest::addColumn<QRect>("expected");
    // Scaling 3564 rows into 350 gives about 247 × 350. Less 4 across and 6 down, that is 243 ×
    // 344, and centring puts it at (700 − 243) / 2 = 228 and (350 − 344) / 2 = 3.
    QTest::newRow("in window, centred") << int(fmInWindow) << true << QRect(228, 3, 243, 344);
    // The page is taller than the view, so the vertical bar's width comes off the width to fit.
    QTest::newRow("to width leaves room for the vertical bar")
        << int(fmToWidth) << false
        << QRect(0, 0, 700 - bar - 4, int(std::nearbyint(3564.0 * (700 - bar) / 2520)) - 6);
    // At one to one, 2520 × 3564 becomes 2516 × 3558 once the 4 and 6 pixels are taken off.
    QTest::newRow("none is one to one, less frame") << int(fmNone) << false << QRect(0, 0, 2516, 3558);
}

void TImagingFrameworkTest::outputRectangleOfFitRules()
{
    QFETCH(int, fitMode);
    QFETCH(bool, center);
    QFETCH(QRect, expected);

    TcsImageContainer container;
    auto viewer = ShownViewer(&container, 700, 350, TFitMode(fitMode), center);
    AssignPage(container);

    // The control's geometry and its pixmap must agree in size. The pixmap is rendered at display
    // size rather than scaled again when painted.
    QCOMPARE(ControlGeometry(*viewer), expected);
    QCOMPARE(viewer->Scroller()->ImageControl()->Pixmap().size(), expected.size());
}

void TImagingFrameworkTest::clientToImageUndoesTheLayout()
{
    TcsImageContainer container;
    auto viewer = ShownViewer(&container, 700, 350);
    AssignPage(container);

    // Scale 350 / 3564 with the output's corner at (228, 3).
    QCOMPARE(viewer->ClientToImage(QPoint(228, 3)), QPoint(0, 0));
    // From the corner (228, 3), an offset of 100 across maps to 100 × 3564 / 350 = 1018.3, so
    // 1018, and 50 down maps to 509.1, so 509.
    QCOMPARE(viewer->ClientToImage(QPoint(328, 53)), QPoint(1018, 509));
    // Points left of or above the output give negative image coordinates, rounded to nearest: −10
    // × 3564 / 350 = −101.8 becomes −102, and −3 gives −30.5, which becomes −31.
    QCOMPARE(viewer->ClientToImage(QPoint(218, 0)), QPoint(-102, -31));
}

void TImagingFrameworkTest::frameAndShadowPixels()
{
    TcsImageContainer container;
    auto viewer = ShownViewer(&container, 700, 350);
    const QColor inner(10, 200, 30);
    // The inner colour is what shows through where the offset shadow leaves the control's corners
    // uncovered; a distinctive green makes those pixels identifiable.
    viewer->SetInnerColor(inner);
    TcsBitmap &bitmap = container.Bitmap();
    bitmap.AllocateDIB(PageWidth, PageHeight, TPixelFormat::pf24bit);
    // Mid-grey page pixels differ from both the black frame and the inner colour, so every pixel
    // class in the grab can be told apart.
    std::fill(bitmap.Bits(), bitmap.Bits() + bitmap.BitsSize(), std::uint8_t(0x80));
    bitmap.Changed();

    const QImage shot = viewer->Scroller()->ImageControl()->grab().toImage();
    const int w = shot.width();
    const int h = shot.height();
    // The grab has the same 243 × 344 as the in-window layout of the page in a 700 × 350 view.
    QCOMPARE(QSize(w, h), QSize(243, 344));
    const QColor black = Qt::black;
    const QColor gray(0x80, 0x80, 0x80);
    // Expected colour of every pixel on the outer two rows and columns, and a sample of the inside.
    const auto expectedAt = [&](int x, int y) -> QColor {
        // The bottom row is shadow, except its first 3 pixels, where the shadow's offset leaves
        // the inner colour.
        if (y == h - 1)
            return x < 3 ? inner : black;
        // The right-hand column is shadow, except its top 4 rows, which show the inner colour.
        if (x == w - 1)
            return y < 4 ? inner : black;
        // Column 0, row 0, the second-to-last column and the second-to-last row are the one-pixel
        // black frame line around the page.
        if (x == 0 || y == 0 || x == w - 2 || y == h - 2)
            return black;
        return gray;
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The outer two and three rows and columns are checked in full. They include a grey
            // ring just inside the frame, so a frame drawn two pixels thick would fail. Inside,
            // only every 37th column of every 41st row is sampled.
            const bool edge = x <= 1 || y <= 1 || x >= w - 3 || y >= h - 3;
            if (!edge && (x % 37 != 0 || y % 41 != 0))
                continue;
            if (shot.pixelColor(x, y) != expectedAt(x, y))
                QFAIL(qPrintable(QString("pixel %1, %2 is %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(shot.pixelColor(x, y).name(), expectedAt(x, y).name())));
        }
    }
}

void TImagingFrameworkTest::pathsKeepPictureUpright_data()
{
    QTest::addColumn<bool>("withTransformer");
    QTest::newRow("plain stretch") << false;
    QTest::newRow("transformer") << true;
}

void TImagingFrameworkTest::pathsKeepPictureUpright()
{
    QFETCH(bool, withTransformer);
    TcsImageContainer container;
    // Attached to the container, the transformer takes over rendering. Left detached, the viewer
    // uses its plain stretch, and the data rows exercise both paths.
    TcsImageTransformer transformer;
    if (withTransformer)
        transformer.SetContainer(&container);
    auto viewer = ShownViewer(&container, 300, 300, fmInWindow, false);

    // In the QImage, red fills the top half and blue the bottom. TcsBitmap stores rows bottom-up,
    // so a path that forgot the flip would show blue on top.
    QImage picture(400, 400, QImage::Format_RGB888);
    picture.fill(QColor(220, 0, 0));
    QPainter(&picture).fillRect(0, 200, 400, 200, QColor(0, 0, 220));
    AssignGraphic(container.Bitmap(), picture);

    const QImage output = viewer->Scroller()->ImageControl()->Pixmap().toImage();
    // The 400 × 400 picture fitted into 300 × 300 fills it, and taking off 4 and 6 leaves 296 ×
    // 294.
    QCOMPARE(output.size(), QSize(296, 294));
    // Row 20 lies in the top half and row 270 in the bottom half, each far from the boundary, so
    // any smoothing at the seam cannot touch them.
    QCOMPARE(output.pixelColor(150, 20), QColor(220, 0, 0));
    QCOMPARE(output.pixelColor(150, 270), QColor(0, 0, 220));
}

void TImagingFrameworkTest::transformerResamplesPaletteImageAsTrueColour()
{
    TcsImageContainer container;
    TcsImageTransformer transformer;
    transformer.SetContainer(&container);
    // Setting the transformer's container also registers it as that container's transformer.
    QCOMPARE(container.Transformer(), &transformer);
    auto viewer = ShownViewer(&container, 213, 177, fmInWindow, false);
    AssignGraphic(container.Bitmap(), PaletteCheckerboard(300, 250));
    const TcsBitmap &source = container.Bitmap();
    // AssignGraphic keeps the 8-bit palette layout, so the transformer receives an indexed source.
    QCOMPARE(source.PixelFormat(), TPixelFormat::pf8bit);

    const QImage output = Rgb32(viewer->Scroller()->ImageControl()->Pixmap().toImage());
    // The same reduction done by hand, once through a true-colour copy and once straight off the palette.
    TcsBitmap trueColour(source.Width(), source.Height(), TPixelFormat::pf24bit);
    trueColour.CopyFrom(source);
    TcsBitmap converted(output.width(), output.height(), TPixelFormat::pf24bit);
    trueColour.StretchTo(converted);
    // Second reference: the reduction is done straight from the palette image.
    TcsBitmap direct(output.width(), output.height(), TPixelFormat::pf24bit);
    source.StretchTo(direct);
    // The two references are confirmed to differ, so the equality below singles out the
    // true-colour route.
    QVERIFY2(Rgb32(ToQImage(converted)) != Rgb32(ToQImage(direct)), "the two routes must differ here");

    QCOMPARE(output, Rgb32(ToQImage(converted)));
}

void TImagingFrameworkTest::plainPathSamplesNearestPixel()
{
    TcsImageContainer container;
    auto viewer = ShownViewer(&container, 213, 177, fmInWindow, false);
    const QImage picture = PaletteCheckerboard(300, 250);
    AssignGraphic(container.Bitmap(), picture);

    const QImage output = viewer->Scroller()->ImageControl()->Pixmap().toImage();
    // The 300 × 250 picture fitted into 213 × 177 scales by 177 / 250, giving about 212 × 177.
    // Less 4 and 6, that is 208 × 171.
    QCOMPARE(output.size(), QSize(208, 171));
    const QList<QRgb> table = picture.colorTable();
    // The four table colours, which the picture uses in equal shares.
    const std::set<QRgb> palette(table.begin(), table.end());
    std::set<QRgb> seen;
    for (int y = 0; y < output.height(); ++y) {
        for (int x = 0; x < output.width(); ++x)
            seen.insert(output.pixel(x, y) | 0xFF000000u);
    }
    // The output must contain exactly the table's four colours, all four and nothing blended
    // between them. Only nearest-pixel sampling gives that.
    QCOMPARE(seen, palette);
}

void TImagingFrameworkTest::rendersOncePerLayout()
{
    TcsImageContainer container;
    TCountingTransformer transformer;
    transformer.SetContainer(&container);
    // The page is 1000 × 1400 at to-width in a 400 × 300 view, so it is taller than the view and
    // scrolls.
    auto viewer = ShownViewer(&container, 400, 300, fmToWidth, false);
    AssignPage(container, 1000, 1400);
    QCOMPARE(transformer.Renders, 1);
    // The cache key identifies the pixmap object; an unchanged key means the rendered pixmap was
    // kept, not replaced.
    const qint64 pixmapKey = viewer->Scroller()->ImageControl()->Pixmap().cacheKey();

    // Painting and scrolling show what was rendered.
    viewer->Scroller()->verticalScrollBar()->setValue(200);
    viewer->grab();
    viewer->repaint();
    viewer->resize(400, 300);
    QCOMPARE(transformer.Renders, 1);
    QCOMPARE(viewer->Scroller()->ImageControl()->Pixmap().cacheKey(), pixmapKey);

    // A new width changes the fitted scale, so the page is rendered once more.
    viewer->resize(500, 300);
    QCOMPARE(transformer.Renders, 2);
    // Each layout option set on the viewer re-renders on its own, one render per call.
    viewer->SetCenter(true);
    QCOMPARE(transformer.Renders, 3);
    viewer->SetFitMode(fmInWindow);
    QCOMPARE(transformer.Renders, 4);
}

void TImagingFrameworkTest::disabledViewerKeepsLayoutUntilUpdateLayout()
{
    TcsImageContainer container;
    auto viewer = ShownViewer(&container, 700, 350);
    AssignPage(container);
    // The in-window layout of the page in 700 × 350, as derived in the fit-rule test.
    const QRect before(228, 3, 243, 344);
    QCOMPARE(ControlGeometry(*viewer), before);
    int changes = 0;
    viewer->OnChange = [&] {
        ++changes;
    };

    // While disabled, the viewer ignores both the resize and the new page: its geometry stays as
    // before and OnChange never fires. The scroller widget itself still follows the resize.
    viewer->SetEnabled(false);
    viewer->resize(900, 500);
    AssignPage(container);
    QCOMPARE(ControlGeometry(*viewer), before);
    QCOMPARE(changes, 0);
    QCOMPARE(viewer->Scroller()->size(), QSize(900, 500));

    viewer->SetEnabled(true);
    viewer->UpdateLayout();
    // min(900 / 2520, 500 / 3564): 354 - 4 wide, 500 - 6 high, centred.
    QCOMPARE(ControlGeometry(*viewer), QRect(275, 3, 350, 494));
}

void TImagingFrameworkTest::handCursorOnlyWhenImageLargerThanView_data()
{
    QTest::addColumn<int>("fitMode");
    QTest::addColumn<bool>("hand");
    QTest::newRow("fits the window") << int(fmInWindow) << false;
    QTest::newRow("one to one is larger") << int(fmNone) << true;
    QTest::newRow("to width is taller") << int(fmToWidth) << true;
}

void TImagingFrameworkTest::handCursorOnlyWhenImageLargerThanView()
{
    QFETCH(int, fitMode);
    QFETCH(bool, hand);
    TcsImageContainer container;
    auto viewer = ShownViewer(&container, 700, 350, TFitMode(fitMode));
    // A cross cursor on the viewer lets the test see whether the viewport inherits it or sets a
    // hand of its own.
    viewer->setCursor(Qt::CrossCursor);
    AssignPage(container);

    const QWidget *viewport = viewer->Scroller()->viewport();
    QCOMPARE(viewport->cursor().shape(), hand ? Qt::OpenHandCursor : Qt::CrossCursor);
    // WA_SetCursor is true only when the viewport carries its own cursor. Without the hand it
    // carries none and inherits the viewer's cross.
    QCOMPARE(viewport->testAttribute(Qt::WA_SetCursor), hand);

    // Laid out again to fit, the page loses the hand.
    viewer->SetFitMode(fmInWindow);
    QCOMPARE(viewport->cursor().shape(), Qt::CrossCursor);
}

void TImagingFrameworkTest::draggingScrollsByMouseDelta()
{
    TcsImageContainer container;
    // A 1000 × 800 page at one to one in a 300 × 200 view scrolls in both directions.
    auto viewer = ShownViewer(&container, 300, 200, fmNone, false);
    AssignPage(container, 1000, 800);
    QWidget *viewport = viewer->Scroller()->viewport();
    QScrollBar *horizontal = viewer->Scroller()->horizontalScrollBar();
    QScrollBar *vertical = viewer->Scroller()->verticalScrollBar();
    QObject *downSender = nullptr;
    QPoint downAt;
    // OnMouseDown receives the scroller as the sender and the press position in viewport
    // coordinates.
    viewer->OnMouseDown = [&](QObject *sender, const QMouseEvent &event) {
        downSender = sender;
        downAt = event.position().toPoint();
    };
    // Starting 200 pixels across shows that dragging adds to the current offset instead of setting
    // it.
    horizontal->setValue(200);

    // A move before any press scrolls nothing, even though the synthetic move reports the left
    // button as held.
    SendMouse(viewport, QEvent::MouseMove, {100, 70});
    QCOMPARE(QPoint(horizontal->value(), vertical->value()), QPoint(200, 0));

    SendMouse(viewport, QEvent::MouseButtonPress, {150, 100});
    QCOMPARE(downSender, viewer->Scroller());
    QCOMPARE(downAt, QPoint(150, 100));
    QCOMPARE(viewport->cursor().shape(), Qt::ClosedHandCursor);
    SendMouse(viewport, QEvent::MouseMove, {100, 70});
    // From the press at (150, 100) to (100, 70) the mouse moved by (−50, −30). The view scrolls
    // the other way, from (200, 0) to (250, 30).
    QCOMPARE(QPoint(horizontal->value(), vertical->value()), QPoint(250, 30));
    // Measured from where the button went down, not from the last move.
    SendMouse(viewport, QEvent::MouseMove, {170, 90});
    // The offset (+20, −10) from the press point applied to the starting (200, 0) gives (180, 10).
    // Stepping from the previous move's position would have given (180, 50).
    QCOMPARE(QPoint(horizontal->value(), vertical->value()), QPoint(180, 10));

    SendMouse(viewport, QEvent::MouseButtonRelease, {170, 90});
    // Releasing returns to the open hand, and later moves no longer scroll.
    QCOMPARE(viewport->cursor().shape(), Qt::OpenHandCursor);
    SendMouse(viewport, QEvent::MouseMove, {20, 20});
    QCOMPARE(QPoint(horizontal->value(), vertical->value()), QPoint(180, 10));
}

void TImagingFrameworkTest::removedPartnersAreForgotten()
{
    // The container is held in a unique_ptr so that it can be destroyed while the viewer and
    // transformer still live.
    auto container = std::make_unique<TcsImageContainer>();
    TcsImageTransformer transformer;
    transformer.SetContainer(container.get());
    auto viewer = ShownViewer(container.get(), 300, 200);
    {
        // This viewer registers with the container and is destroyed at the end of the block.
        auto gone = ShownViewer(container.get(), 300, 200);
    }
    // Only one viewer remains registered, so a destroyed viewer takes itself off the container's
    // list.
    QCOMPARE(container->Viewers().size(), std::size_t(1));
    AssignPage(*container, 300, 400);
    QVERIFY(!ControlGeometry(*viewer).isEmpty());

    // Destroying the container clears its pointer in the viewer, in the viewer's scroller and in
    // the transformer.
    container.reset();
    QCOMPARE(viewer->Container(), nullptr);
    QCOMPARE(viewer->Scroller()->Container(), nullptr);
    QCOMPARE(transformer.Container(), nullptr);
    // Laid out again without a container, the control collapses.
    viewer->resize(320, 200);
    QVERIFY(ControlGeometry(*viewer).isEmpty());
}

void TImagingFrameworkTest::screenshotInLightAndDarkPalettes()
{
    TcsImageContainer container;
    TcsImageTransformer transformer;
    transformer.SetContainer(&container);
    AssignGraphic(container.Bitmap(), TextPage(), 1);

    // A QPalette built from one button colour derives all its other roles, the window colour among
    // them.
    const QPalette light(QColor(240, 240, 240));
    QPalette dark(QColor(53, 53, 53));
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    QImage shots[2];
    int index = 0;
    // Both viewers show the same container, one after the other. The first is destroyed at the end
    // of its iteration and unregisters.
    for (const QPalette &palette : {light, dark}) {
        auto viewer = std::make_unique<TcsImageViewer>();
        viewer->setPalette(palette);
        viewer->SetFitMode(fmInWindow);
        viewer->SetCenter(true);
        viewer->resize(600, 760);
        viewer->show();
        viewer->SetContainer(&container);
        // The picture was assigned before this viewer existed. ImageChanged hands it the current
        // bitmap so it lays out a picture that is already there.
        viewer->ImageChanged(container.Bitmap());
        const QImage shot = viewer->grab().toImage();
        const QColor window = palette.color(QPalette::Window);
        // Around the page and in the shadow's corners: the theme's colour, nothing fixed.
        QCOMPARE(shot.pixelColor(2, 380), window);
        const QRect page = ControlGeometry(*viewer);
        // The control's top-right corner lies beside the shadow's offset and must show the window
        // colour of the current palette, not a fixed grey.
        QCOMPARE(shot.pixelColor(page.right(), page.top()), window);
        // The right margin of the paper stays white after the reduction.
        QCOMPARE(shot.pixelColor(page.left() + page.width() * 19 / 20, page.center().y()), QColor(Qt::white));
        shots[index++] = shot;
    }

    // The two grabs are placed side by side in one image so light and dark can be compared at a
    // glance.
    QImage both(shots[0].width() * 2, shots[0].height(), QImage::Format_RGB32);
    QPainter painter(&both);
    painter.drawImage(0, 0, shots[0]);
    painter.drawImage(shots[0].width(), 0, shots[1]);
    painter.end();
    // The directory is created first because save() does not create missing directories.
    QVERIFY(QDir().mkpath(LUMORA_SHOT_DIR));
    QVERIFY(both.save(QString(LUMORA_SHOT_DIR) + "/viewer.png"));
}

// QTEST_MAIN creates the QApplication that real widgets need and runs every private slot. The
// generated moc file supplies the Q_OBJECT code.
QTEST_MAIN(TImagingFrameworkTest)
#include "csimagingframework_test.moc"
