// The image viewer: a container that owns a bitmap, viewers that lay it out and show it, a smoothing
// renderer.
#pragma once

#include "common/imaging/ScreenScaler.h"
#include "common/imaging/csImagingObjects.h"

#include <QColor>
#include <QFrame>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <vector>

class QMouseEvent;
class QPainter;

namespace lumora {

class TcsAbstractImageViewer;
class TcsAbstractImageTransformer;

// Owns the image and tells every viewer registered with it when the image changes.
class TcsAbstractImageContainer : public QObject
{
    Q_OBJECT

public:
    explicit TcsAbstractImageContainer(QObject *parent = nullptr);
    // Viewers and the transformer are told first, so that none keeps a reference to a dead container.
    ~TcsAbstractImageContainer() override;

    TcsBitmap &Bitmap() noexcept { return FBitmap; }
    const TcsBitmap &Bitmap() const noexcept { return FBitmap; }
    TcsAbstractImageTransformer *Transformer() const noexcept { return FTransformer; }

    // While false, changes of the bitmap reach nobody.
    bool Enabled() const noexcept { return FEnabled; }
    void SetEnabled(bool value) noexcept { FEnabled = value; }

    TCompressionLevel Compression() const noexcept { return FBitmap.Compression(); }
    void SetCompression(TCompressionLevel level) noexcept { FBitmap.SetCompression(level); }

    // In registration order; a viewer registers through its Container setter.
    void AddViewer(TcsAbstractImageViewer *viewer);
    void RemoveViewer(TcsAbstractImageViewer *viewer) noexcept;
    const std::vector<TcsAbstractImageViewer *> &Viewers() const noexcept { return FViewers; }

    // Called by the transformer's Container setter.
    void TransformerAttached(TcsAbstractImageTransformer *transformer) noexcept;
    void TransformerRemoved(TcsAbstractImageTransformer *transformer) noexcept;

    // Raised after every viewer has seen a changed image.
    std::function<void()> OnChange;

private:
    void BitmapChanged();

    TcsBitmap FBitmap;
    bool FEnabled = true;
    std::vector<TcsAbstractImageViewer *> FViewers;
    TcsAbstractImageTransformer *FTransformer = nullptr;
};

class TcsImageContainer : public TcsAbstractImageContainer
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)

public:
    using TcsAbstractImageContainer::TcsAbstractImageContainer;
};

// Renders the container's image at the output size in place of the plain stretch.
class TcsAbstractImageTransformer : public QObject
{
    Q_OBJECT

public:
    explicit TcsAbstractImageTransformer(QObject *parent = nullptr);
    ~TcsAbstractImageTransformer() override;

    TcsAbstractImageContainer *Container() const noexcept { return FContainer; }
    void SetContainer(TcsAbstractImageContainer *container);
    // The container is going away.
    void ContainerRemoved(TcsAbstractImageContainer *container) noexcept;

    // Draws the whole image into `painter` at (0, 0) with the output rectangle's width and height.
    virtual void Render(QPainter &painter, const TImageRect &output) = 0;

private:
    TcsAbstractImageContainer *FContainer = nullptr;
};

// Smooth reduction through the bitmap's own resampling.
class TcsImageTransformer : public TcsAbstractImageTransformer
{
    Q_OBJECT

public:
    using TcsAbstractImageTransformer::TcsAbstractImageTransformer;

    void Render(QPainter &painter, const TImageRect &output) override;

private:
    // The reduced picture, kept between renders: an output of the same size reuses its memory.
    TcsBitmap FReduced;
};

// Shows the rendered output: one pixmap made per layout, then its frame and drop shadow. Mouse input
// passes through to the scroller.
class TcsImageControl : public QWidget
{
    Q_OBJECT

public:
    explicit TcsImageControl(QWidget *parent);

    // Places the control at the rectangle and gives it a new, empty pixmap of that size; an empty rectangle
    // collapses it.
    void SetImageRect(const TImageRect &rect);
    QPixmap &Pixmap() noexcept { return FPixmap; }
    const QPixmap &Pixmap() const noexcept { return FPixmap; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap FPixmap;
};

// The scroll area of a viewer: holds the scaler, renders a new layout and scrolls by hand-dragging.
class TcsImageScroller : public QScrollArea
{
    Q_OBJECT

public:
    explicit TcsImageScroller(TcsAbstractImageViewer *viewer, int crtHeight);
    ~TcsImageScroller() override;

    TcsScreenScaler &Scaler() noexcept { return *FScaler; }
    TcsImageControl *ImageControl() const noexcept { return FImageControl; }
    TcsAbstractImageContainer *Container() const noexcept { return FContainer; }
    void SetContainer(TcsAbstractImageContainer *container) noexcept { FContainer = container; }

    void Redraw(const TImageRect &image, const TImageRect &output);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage RenderOutput(const TImageRect &output);
    bool ImageLargerThanView() const;

    TcsAbstractImageViewer *FViewer;
    std::unique_ptr<TcsScreenScaler> FScaler;
    QWidget *FCanvas;
    TcsImageControl *FImageControl;
    // What RenderOutput paints on, kept between layouts of the same size.
    QImage FOutput;
    QPointer<TcsAbstractImageContainer> FContainer;
    bool FBusy = false;
    bool FDragging = false;
    QPoint FDragStart;
    int FDragStartHorizontal = 0;
    int FDragStartVertical = 0;
};

// A panel that shows its container's image.
class TcsAbstractImageViewer : public QFrame
{
    Q_OBJECT

public:
    using TMouseEvent = std::function<void(QObject *sender, const QMouseEvent &event)>;

    explicit TcsAbstractImageViewer(QWidget *parent = nullptr);
    ~TcsAbstractImageViewer() override;

    TcsAbstractImageContainer *Container() const noexcept { return FContainer; }
    void SetContainer(TcsAbstractImageContainer *container);
    // The container is going away: forget it without calling back.
    void ContainerRemoved(TcsAbstractImageContainer *container);

    virtual void ImageChanged(const TcsBitmap &bitmap);
    virtual void ContainerChanged() { }
    virtual QPoint ClientToImage(QPoint point) const { return point; }

    // Raised after the viewer has laid out a changed image.
    std::function<void()> OnChange;
    // Also raised for the scroller's mouse events, with the scroller as sender and its viewport's
    // coordinates.
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseMove;
    TMouseEvent OnMouseUp;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<TcsAbstractImageContainer> FContainer;
};

class TcsImageViewer : public TcsAbstractImageViewer
{
    Q_OBJECT
    Q_PROPERTY(bool Center READ Center WRITE SetCenter)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(int CrtHeight READ CrtHeight WRITE SetCrtHeight)
    Q_PROPERTY(QColor InnerColor READ InnerColor WRITE SetInnerColor)

public:
    explicit TcsImageViewer(QWidget *parent = nullptr);

    bool Center() const noexcept { return FScroller->Scaler().Center(); }
    void SetCenter(bool value) { FScroller->Scaler().SetCenter(value); }
    TFitMode FitMode() const noexcept { return FScroller->Scaler().FitMode(); }
    void SetFitMode(TFitMode value) { FScroller->Scaler().SetFitMode(value); }
    int CrtHeight() const noexcept { return FScroller->Scaler().CrtHeight(); }
    void SetCrtHeight(int millimetres) { FScroller->Scaler().SetCrtHeight(millimetres); }

    // A flag of the viewer's own, apart from the widget's enabled state: while false the viewer ignores
    // size and image changes, so that a window being sized rescales its page once, at the end.
    bool Enabled() const noexcept { return FEnabled; }
    void SetEnabled(bool value) noexcept { FEnabled = value; }

    QFrame::Shape InnerBorder() const { return FScroller->frameShape(); }
    void SetInnerBorder(QFrame::Shape shape) { FScroller->setFrameShape(shape); }
    // Invalid while unset: the scroller then shows the viewer's own background colour.
    QColor InnerColor() const noexcept { return FInnerColor; }
    void SetInnerColor(const QColor &color);

    TcsImageScroller *Scroller() const noexcept { return FScroller; }

    void ImageChanged(const TcsBitmap &bitmap) override;
    void ContainerChanged() override;
    // Lays out for the scroller's present size, also after the viewer was disabled.
    void UpdateLayout();
    QPoint ClientToImage(QPoint point) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TcsImageScroller *FScroller;
    bool FEnabled = true;
    QColor FInnerColor;
};

} // namespace lumora
