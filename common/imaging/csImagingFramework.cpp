// Image container, viewer, scroller, image control and transformer.
#include "common/imaging/csImagingFramework.h"

#include "common/imaging/BitmapQt.h"
#include "platform/core/FlagScope.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

// The display's physical height in millimetres; the scaler puts 240 in place of anything not positive.
int ScreenCrtHeight()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? int(std::lround(screen->physicalSize().height())) : 0;
}

int ScreenPixelHeight()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

} // namespace

// --- Container ------------------------------------------------------------------------------------------

TcsAbstractImageContainer::TcsAbstractImageContainer(QObject *parent)
    : QObject(parent)
{
    FBitmap.OnChange = [this] {
        BitmapChanged();
    };
}

TcsAbstractImageContainer::~TcsAbstractImageContainer()
{
    FBitmap.OnChange = nullptr;
    // Each viewer unregisters itself while it is told, so work on a copy.
    const std::vector<TcsAbstractImageViewer *> viewers = FViewers;
    for (TcsAbstractImageViewer *viewer : viewers)
        viewer->ContainerRemoved(this);
    if (FTransformer)
        FTransformer->ContainerRemoved(this);
}

void TcsAbstractImageContainer::AddViewer(TcsAbstractImageViewer *viewer)
{
    if (viewer && std::find(FViewers.begin(), FViewers.end(), viewer) == FViewers.end())
        FViewers.push_back(viewer);
}

void TcsAbstractImageContainer::RemoveViewer(TcsAbstractImageViewer *viewer) noexcept
{
    FViewers.erase(std::remove(FViewers.begin(), FViewers.end(), viewer), FViewers.end());
}

void TcsAbstractImageContainer::TransformerAttached(TcsAbstractImageTransformer *transformer) noexcept
{
    FTransformer = transformer;
}

void TcsAbstractImageContainer::TransformerRemoved(TcsAbstractImageTransformer *transformer) noexcept
{
    if (FTransformer == transformer)
        FTransformer = nullptr;
}

void TcsAbstractImageContainer::BitmapChanged()
{
    if (!FEnabled)
        return;
    // A viewer's handler may register or drop viewers; the ones present now are told.
    const std::vector<TcsAbstractImageViewer *> viewers = FViewers;
    for (TcsAbstractImageViewer *viewer : viewers) {
        if (std::find(FViewers.begin(), FViewers.end(), viewer) != FViewers.end())
            viewer->ImageChanged(FBitmap);
    }
    if (OnChange)
        OnChange();
}

// --- Transformer ----------------------------------------------------------------------------------------

TcsAbstractImageTransformer::TcsAbstractImageTransformer(QObject *parent)
    : QObject(parent)
{ }

TcsAbstractImageTransformer::~TcsAbstractImageTransformer()
{
    if (FContainer)
        FContainer->TransformerRemoved(this);
}

void TcsAbstractImageTransformer::SetContainer(TcsAbstractImageContainer *container)
{
    if (container == FContainer)
        return;
    if (FContainer)
        FContainer->TransformerRemoved(this);
    if (container)
        container->TransformerAttached(this);
    FContainer = container;
}

void TcsAbstractImageTransformer::ContainerRemoved(TcsAbstractImageContainer *container) noexcept
{
    if (FContainer == container)
        FContainer = nullptr;
}

void TcsImageTransformer::Render(QPainter &painter, const TImageRect &output)
{
    if (!Container() || Container()->Bitmap().Empty())
        return;
    const TcsBitmap &source = Container()->Bitmap();
    // Fresh blocks of this size cost a page fault every 4 KiB on every page switch; a kept one does not.
    FReduced.AllocateDIB(output.Width(), output.Height(), TPixelFormat::pf24bit);
    if (FReduced.Empty())
        return;
    if (source.InfoHeader()->biBitCount > 8) {
        source.StretchTo(FReduced);
    } else {
        // Colour tables are resolved once at full size, so that the reduction works on true colours.
        TcsBitmap trueColor(source.Width(), source.Height(), TPixelFormat::pf24bit);
        trueColor.CopyFrom(source);
        trueColor.StretchTo(FReduced);
    }
    // Stored bottom row first: flipped while drawing instead of copied upright first.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setTransform(PictureToStorage(FReduced), true);
    painter.drawImage(QPoint(0, 0), StorageImage(FReduced));
    painter.restore();
}

// --- Image control --------------------------------------------------------------------------------------

TcsImageControl::TcsImageControl(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(0, 0, 0, 0);
}

void TcsImageControl::SetImageRect(const TImageRect &rect)
{
    FPixmap = QPixmap();
    if (rect.Width() <= 0 || rect.Height() <= 0) {
        setGeometry(0, 0, 0, 0);
        return;
    }
    setGeometry(rect.Left, rect.Top, rect.Width(), rect.Height());
}

void TcsImageControl::paintEvent(QPaintEvent *)
{
    if (FPixmap.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, FPixmap);

    // A frame inside the output, then a drop shadow one pixel wide on the bottom row and the right column,
    // set off from the corners by the background so that it reads as a shadow.
    const int w = width();
    const int h = height();
    const QColor black = Qt::black;
    const QColor background = palette().color(QPalette::Window);
    painter.fillRect(0, 0, w - 1, 1, black);
    painter.fillRect(0, h - 2, w - 1, 1, black);
    painter.fillRect(0, 0, 1, h - 1, black);
    painter.fillRect(w - 2, 0, 1, h - 1, black);
    const int offset = std::min(3, w);
    painter.fillRect(0, h - 1, offset, 1, background);
    painter.fillRect(offset, h - 1, w - offset, 1, black);
    const int top = std::min(4, h);
    painter.fillRect(w - 1, 0, 1, top, background);
    painter.fillRect(w - 1, top, 1, h - top, black);
}

// --- Scroller -------------------------------------------------------------------------------------------

TcsImageScroller::TcsImageScroller(TcsAbstractImageViewer *viewer, int crtHeight)
    : QScrollArea(viewer)
    , FViewer(viewer)
    , FCanvas(new QWidget)
    , FImageControl(new TcsImageControl(FCanvas))
{
    const int barExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    FScaler = std::make_unique<TcsScreenScaler>(
        ScreenPixelHeight(), crtHeight, TScrollBarSizes {barExtent, barExtent});
    FScaler->OnRedraw = [this](const TImageRect &image, const TImageRect &output) {
        Redraw(image, output);
    };

    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    FCanvas->resize(0, 0);
    FCanvas->setAttribute(Qt::WA_TransparentForMouseEvents);
    setWidget(FCanvas);
    // The viewport shows the scroller's colour around the image; the canvas lets it through.
    FCanvas->setAutoFillBackground(false);
    resize(100, 100);
}

TcsImageScroller::~TcsImageScroller()
{
    FScaler->OnRedraw = nullptr;
}

QImage TcsImageScroller::RenderOutput(const TImageRect &output)
{
    if (FOutput.width() != output.Width() || FOutput.height() != output.Height())
        FOutput = QImage(output.Width(), output.Height(), QImage::Format_RGB32);
    QImage &target = FOutput;
    target.fill(palette().color(QPalette::Window));
    QPainter painter(&target);
    TcsBitmap &bitmap = FContainer->Bitmap();
    if (TcsAbstractImageTransformer *transformer = FContainer->Transformer()) {
        transformer->Render(painter, output);
        return target;
    }
    // The plain path samples the nearest pixel: quick, and the page is rescaled on every layout.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF whole(0, 0, output.Width(), output.Height());
    QImage storage = StorageImage(bitmap);
    if (storage.isNull()) {
        painter.drawImage(whole, ToQImage(bitmap));
    } else {
        // Stored bottom row first: flip while drawing instead of copying the page.
        painter.setTransform(QTransform(1, 0, 0, -1, 0, output.Height()));
        painter.drawImage(whole, storage);
    }
    return target;
}

void TcsImageScroller::Redraw(const TImageRect &image, const TImageRect &output)
{
    if (FBusy)
        return;
    FImageControl->SetImageRect({});
    FCanvas->resize(0, 0);
    if (!FContainer || image.Width() <= 0 || image.Height() <= 0) {
        viewport()->unsetCursor();
        return;
    }
    TFlagScope busy(FBusy);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    // The scroll range reaches to the output's far edges, as far as the control sits from the origin.
    FCanvas->resize(std::max(0, output.Right), std::max(0, output.Bottom));
    FImageControl->SetImageRect(output);
    if (output.Width() > 0 && output.Height() > 0)
        FImageControl->Pixmap() = QPixmap::fromImage(RenderOutput(output));
    FImageControl->update();
    if (ImageLargerThanView())
        viewport()->setCursor(FDragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    else
        viewport()->unsetCursor();
}

bool TcsImageScroller::ImageLargerThanView() const
{
    return FImageControl->width() > width() || FImageControl->height() > height();
}

void TcsImageScroller::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (FViewer->OnMouseDown)
        FViewer->OnMouseDown(this, *event);
    if (event->button() != Qt::LeftButton)
        return;
    FDragging = true;
    FDragStart = event->position().toPoint();
    FDragStartHorizontal = horizontalScrollBar()->value();
    FDragStartVertical = verticalScrollBar()->value();
    if (viewport()->testAttribute(Qt::WA_SetCursor))
        viewport()->setCursor(Qt::ClosedHandCursor);
}

void TcsImageScroller::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (FViewer->OnMouseMove)
        FViewer->OnMouseMove(this, *event);
    if (!FDragging)
        return;
    const QPoint position = event->position().toPoint();
    horizontalScrollBar()->setValue(FDragStartHorizontal + FDragStart.x() - position.x());
    verticalScrollBar()->setValue(FDragStartVertical + FDragStart.y() - position.y());
}

void TcsImageScroller::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (FViewer->OnMouseUp)
        FViewer->OnMouseUp(this, *event);
    if (event->button() != Qt::LeftButton)
        return;
    FDragging = false;
    if (viewport()->testAttribute(Qt::WA_SetCursor))
        viewport()->setCursor(Qt::OpenHandCursor);
}

// --- Viewers --------------------------------------------------------------------------------------------

TcsAbstractImageViewer::TcsAbstractImageViewer(QWidget *parent)
    : QFrame(parent)
{ }

TcsAbstractImageViewer::~TcsAbstractImageViewer()
{
    if (FContainer)
        FContainer->RemoveViewer(this);
}

void TcsAbstractImageViewer::SetContainer(TcsAbstractImageContainer *container)
{
    if (container == FContainer)
        return;
    if (FContainer)
        FContainer->RemoveViewer(this);
    FContainer = container;
    if (container)
        container->AddViewer(this);
    ContainerChanged();
}

void TcsAbstractImageViewer::ContainerRemoved(TcsAbstractImageContainer *container)
{
    if (container != FContainer)
        return;
    container->RemoveViewer(this);
    FContainer = nullptr;
    ContainerChanged();
}

void TcsAbstractImageViewer::ImageChanged(const TcsBitmap &) { }

void TcsAbstractImageViewer::mousePressEvent(QMouseEvent *event)
{
    if (OnMouseDown)
        OnMouseDown(this, *event);
    QFrame::mousePressEvent(event);
}

void TcsAbstractImageViewer::mouseMoveEvent(QMouseEvent *event)
{
    if (OnMouseMove)
        OnMouseMove(this, *event);
    QFrame::mouseMoveEvent(event);
}

void TcsAbstractImageViewer::mouseReleaseEvent(QMouseEvent *event)
{
    if (OnMouseUp)
        OnMouseUp(this, *event);
    QFrame::mouseReleaseEvent(event);
}

TcsImageViewer::TcsImageViewer(QWidget *parent)
    : TcsAbstractImageViewer(parent)
    , FScroller(new TcsImageScroller(this, ScreenCrtHeight()))
{
    FScroller->setGeometry(contentsRect());
}

void TcsImageViewer::SetInnerColor(const QColor &color)
{
    FInnerColor = color;
    // An empty palette resolves nothing of its own, so the scroller takes the viewer's colours again.
    QPalette palette;
    if (color.isValid())
        palette.setColor(QPalette::Window, color);
    FScroller->setPalette(palette);
    // The image control's corners take the colour when it paints again; the output itself is unchanged.
    FScroller->ImageControl()->update();
}

void TcsImageViewer::ImageChanged(const TcsBitmap &bitmap)
{
    if (!FEnabled)
        return;
    TcsScreenScaler &scaler = FScroller->Scaler();
    if (bitmap.Empty()) {
        scaler.SetImageInfo(nullptr);
    } else {
        const TBitmapInfoHeader *header = bitmap.InfoHeader();
        const TImageInfo info {header->biWidth, header->biHeight, header->biXPelsPerMeter};
        scaler.SetImageInfo(&info);
    }
    scaler.Recalculate();
    if (OnChange)
        OnChange();
}

void TcsImageViewer::ContainerChanged()
{
    FScroller->SetContainer(Container());
}

void TcsImageViewer::UpdateLayout()
{
    FScroller->Scaler().SetClientSize(FScroller->width(), FScroller->height());
}

QPoint TcsImageViewer::ClientToImage(QPoint point) const
{
    const TcsScreenScaler &scaler = FScroller->Scaler();
    const TImageRect &output = scaler.OutputRect();
    // An image laid out into an empty view has scale 0; its points are taken as they are.
    const double scale = scaler.Scale() > 0 ? scaler.Scale() : 1.0;
    const auto toImage = [scale](int offset) {
        constexpr double Limit = 1 << 30;
        return int(std::clamp(std::nearbyint(offset / scale), -Limit, Limit));
    };
    return QPoint(toImage(point.x() - output.Left), toImage(point.y() - output.Top));
}

void TcsImageViewer::resizeEvent(QResizeEvent *event)
{
    TcsAbstractImageViewer::resizeEvent(event);
    // The scroller always fills the panel; the layout follows only while the viewer is enabled.
    FScroller->setGeometry(contentsRect());
    if (FEnabled)
        FScroller->Scaler().SetClientSize(FScroller->width(), FScroller->height());
}

} // namespace lumora
