/*
 * Draws the hall in perspective and lets a press or drag on its floor place the listener. Each
 * paint refills the shared KW_FrameGeometry from the camera and the listener. When the size or
 * pixel scale has changed, it also renders the still parts of the hall into two cached
 * device-pixel images. It then draws the lower image, the marks, the source, the listener and the
 * upper image. Mouse input runs the other way: local position to canvas, canvas ray to floor
 * point, then clamped floor point to parameter values, all written inside a gesture that the press
 * opens and the release or destruction closes.
 */
#include "editor/room/KW_RoomView.h"

#include "editor/looks/KW_Fonts.h"
#include "plugin/ZMConstants.h"

namespace
{
juce::Colour whiteWithAlpha(juce::uint8 alpha) { return juce::Colours::white.withAlpha(alpha); }

juce::Colour blackWithAlpha(juce::uint8 alpha) { return juce::Colours::black.withAlpha(alpha); }

// Bounding box, in canvas pixels, of a projected outline; it crops a hall layer to what that layer
// covers.
juce::Rectangle<float> canvasBoundsOf(const std::vector<juce::Point<float>>& points)
{
    return juce::Rectangle<float>::findAreaContainingPoints(points.data(), static_cast<int>(points.size()));
}

// Bounding box of a quad's four corners, so that walls and columns widen a layer's crop.
juce::Rectangle<float> canvasBoundsOf(const KW_Quad& quad)
{
    const juce::Point<float> corners[] { quad.p0, quad.p1, quad.p2, quad.p3 };
    return juce::Rectangle<float>::findAreaContainingPoints(corners, 4);
}

// The marks' labels are set in the window's monospaced face.
constexpr float kLabelHeight = 7.0f;
} // namespace

// The label font is made once at the canvas height; drawMarks resizes it to the current scale with
// withHeight.
KW_RoomView::KW_RoomView(juce::AudioProcessorValueTreeState& parameterTree)
    : apvts(parameterTree), labelFont(kw_font("Menlo", kLabelHeight))
{
    // The component takes clicks itself and lets no child receive them, so every press reaches
    // mouseDown.
    setInterceptsMouseClicks(true, false);
}

// A window closed in the middle of a drag must not leave the host with two
// parameters held in a gesture.
KW_RoomView::~KW_RoomView()
{
    // dragging is true only between a press and its release, so this closes exactly the gestures
    // that mouseDown opened.
    if (dragging)
        setGesture(false);
}

// Only stores the value; the geometry is recomputed from listener in the next paint.
void KW_RoomView::setListenerX(float x)
{
    listener.x = x;
    repaint();
}

void KW_RoomView::setListenerY(float y)
{
    listener.y = y;
    repaint();
}

// Stored as given; kw_fillFrameGeometry turns it into the shown angle together with pointToSource.
void KW_RoomView::setHeadAngle(float degrees)
{
    listener.headAngle = degrees;
    repaint();
}

void KW_RoomView::setPointToSource(bool shouldPointToSource)
{
    listener.pointToSource = shouldPointToSource;
    repaint();
}

juce::Point<float> KW_RoomView::projectPoint(float x, float y, float z) const noexcept
{
    // The projection's depth is dropped; only canvas pixels are returned.
    const auto canvas = camera.project(x, y, z).canvas;
    return { canvas.x, canvas.y };
}

juce::Point<float> KW_RoomView::canvasToLocal(juce::Point<float> canvas) const noexcept
{
    // Uses the component's current size, so the same canvas point maps elsewhere after a resize.
    const auto local = kw_canvasToLocal({ canvas.x, canvas.y }, static_cast<float>(getWidth()),
                                        static_cast<float>(getHeight()));
    return { local.x, local.y };
}

// ---------------------------------------------------------------------------
// Drawing: back to front, so that nearer things cover farther ones.

void KW_RoomView::paint(juce::Graphics& g)
{
    // An empty component has nothing to draw and would give empty hall layers.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // scale must be set before the layers are rendered, because renderHallLayer pads by it and
    // every stroke width is multiplied by it.
    scale = kw_canvasScale(static_cast<float>(getWidth()));
    // The frame is refilled before updateHallLayers because the layers' bounds and drawing read
    // it. Its hall parts do not depend on the listener, so cached layers stay valid while the
    // listener moves.
    kw_fillFrameGeometry(frame, camera, listener);
    updateHallLayers(g.getInternalContext().getPhysicalPixelScaleFactor());

    drawHallLayer(g, hallLayers.below); // far walls, floor, grid, columns
    drawMarks(g);
    drawSource(g);
    drawListener(g);
    drawHallLayer(g, hallLayers.above); // near walls
}

void KW_RoomView::updateHallLayers(float pixelScale)
{
    // The layers are rebuilt only when the width, height or pixel scale differs from the values
    // they were rendered for.
    const bool current = hallLayers.width == getWidth() && hallLayers.height == getHeight()
                         && juce::approximatelyEqual(hallLayers.pixelScale, pixelScale);
    // A pixel scale that is zero, negative or NaN fails the > test and leaves the previous layers
    // in place.
    if (current || !(pixelScale > 0.0f))
        return;

    hallLayers.width = getWidth();
    hallLayers.height = getHeight();
    hallLayers.pixelScale = pixelScale;

    auto below = canvasBoundsOf(frame.floorPoints);
    for (const auto& wall : frame.farWalls)
        below = below.getUnion(canvasBoundsOf(wall));
    for (const auto& quad : frame.columnQuads)
        below = below.getUnion(canvasBoundsOf(quad));
    // Far walls are drawn first, then the floor, grid and columns over them.
    hallLayers.below = renderHallLayer(below, pixelScale, [this](juce::Graphics& lg) {
        drawWalls(lg, frame.farWalls, whiteWithAlpha(0x57), 0.7f);
        drawFloor(lg);
        drawGrid(lg);
        drawColumns(lg);
    });

    // Starts empty; getUnion with an empty rectangle returns the other one, so the first near wall
    // sets the bounds.
    juce::Rectangle<float> above;
    for (const auto& wall : frame.nearWalls)
        above = above.getUnion(canvasBoundsOf(wall));
    hallLayers.above = renderHallLayer(
        above, pixelScale, [this](juce::Graphics& lg) { drawWalls(lg, frame.nearWalls, whiteWithAlpha(0x29), 0.6f); });
}

template <typename DrawLayers>
KW_RoomView::HallLayer KW_RoomView::renderHallLayer(juce::Rectangle<float> canvasBounds, float pixelScale,
                                                    DrawLayers&& drawLayers)
{
    // Room for the widest outline, clipped to the view as its painting is.
    const auto local = juce::Rectangle<float>(canvasToLocal(canvasBounds.getTopLeft()),
                                              canvasToLocal(canvasBounds.getBottomRight()))
                           .expanded(2.0f * scale + 1.0f)
                           .getIntersection(getLocalBounds().toFloat());
    // Local pixels times the pixel scale give device pixels, rounded outward: local x 10.3 at
    // scale 2 starts the image at device x 20.
    const auto pixels = (local * pixelScale).getSmallestIntegerContainer();
    // A layer that covers nothing on screen stays a null image, which drawHallLayer skips.
    if (pixels.isEmpty())
        return {};

    // The image starts cleared to transparent, so only the drawn shapes cover what lies beneath
    // it.
    HallLayer layer { juce::Image(juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true),
                      pixels.getPosition() };
    juce::Graphics layerGraphics(layer.image);
    // A local point p lands at p × pixelScale − origin: with scale 2 and origin x 20, local x 10.3
    // lands at image x 0.6.
    layerGraphics.addTransform(juce::AffineTransform::scale(pixelScale)
                                   .translated(static_cast<float>(-pixels.getX()), static_cast<float>(-pixels.getY())));
    drawLayers(layerGraphics);
    return layer;
}

// A layer holds device pixels: drawn back at 1 / pixel scale it lands pixel
// for pixel, which the renderer does as a plain blit.
void KW_RoomView::drawHallLayer(juce::Graphics& g, const HallLayer& layer) const
{
    if (!layer.image.isValid())
        return;
    const juce::Graphics::ScopedSaveState state(g);
    g.setOpacity(1.0f);
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    // This is the inverse of renderHallLayer's transform: image pixel q lands at (q + origin) /
    // pixelScale in local coordinates, using the scale the layers were drawn at.
    g.drawImageTransformed(
        layer.image, juce::AffineTransform::translation(layer.origin.toFloat()).scaled(1.0f / hallLayers.pixelScale));
}

void KW_RoomView::fillQuad(juce::Graphics& g, juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2,
                           juce::Point<float> p3, juce::Colour fill, juce::Colour outline, float thickness)
{
    // The shared path is cleared and refilled, so once it has grown it needs no new allocation.
    scratchPath.clear();
    // Taken in KW_Quad order, the corners close a face: a and b at the floor, then b and a at the
    // top.
    scratchPath.startNewSubPath(canvasToLocal(p0));
    scratchPath.lineTo(canvasToLocal(p1));
    scratchPath.lineTo(canvasToLocal(p2));
    scratchPath.lineTo(canvasToLocal(p3));
    scratchPath.closeSubPath();
    g.setColour(fill);
    g.fillPath(scratchPath);
    g.setColour(outline);
    g.strokePath(scratchPath, juce::PathStrokeType(thickness * scale));
}

void KW_RoomView::drawWalls(juce::Graphics& g, const std::vector<KW_WallQuad>& walls, juce::Colour outline,
                            float thickness)
{
    for (const auto& wall : walls)
        fillQuad(g, wall.p0, wall.p1, wall.p2, wall.p3, hv_wallfill.withAlpha(wall.shade), outline, thickness);
}

void KW_RoomView::drawFloor(juce::Graphics& g)
{
    // An empty outline returns here, which also keeps begin() + 1 below from passing end().
    if (frame.floorPoints.empty())
        return;
    const auto first = canvasToLocal(frame.floorPoints.front());
    scratchPath.clear();
    scratchPath.startNewSubPath(first);
    // top and bottom track the outline's on-screen vertical extent, so the gradient spans exactly
    // the floor.
    float top = first.y;
    float bottom = first.y;
    for (auto point = frame.floorPoints.begin() + 1; point != frame.floorPoints.end(); ++point)
    {
        const auto local = canvasToLocal(*point);
        scratchPath.lineTo(local);
        top = std::min(top, local.y);
        bottom = std::max(bottom, local.y);
    }
    scratchPath.closeSubPath();

    // Both gradient ends share x = 0, so the colour varies only with y.
    g.setGradientFill(juce::ColourGradient(hv_floorgrad_top, 0.0f, top, hv_floorgrad_bottom, 0.0f, bottom, false));
    g.fillPath(scratchPath);
    g.setColour(whiteWithAlpha(0xe6));
    g.strokePath(scratchPath, juce::PathStrokeType(1.4f * scale));
}

void KW_RoomView::drawGrid(juce::Graphics& g)
{
    g.setColour(whiteWithAlpha(0x21));
    for (const auto& line : frame.gridLines)
        g.drawLine({ canvasToLocal(line.start), canvasToLocal(line.end) }, 0.6f * scale);
}

void KW_RoomView::drawColumns(juce::Graphics& g)
{
    for (const auto& quad : frame.columnQuads)
        fillQuad(g, quad.p0, quad.p1, quad.p2, quad.p3, hv_backfillcolour.withAlpha(quad.shade), whiteWithAlpha(0x8c),
                 0.8f);
}

void KW_RoomView::drawMarks(juce::Graphics& g)
{
    g.setFont(labelFont.withHeight(kLabelHeight * scale));
    for (const auto& mark : frame.marks)
    {
        const auto top = canvasToLocal(mark.top);
        const float r = mark.radius * scale;
        // Every alpha is scaled by brightness (0.4 to 1.0): a cross at brightness 0.4 is drawn at
        // alpha 0.36.
        g.setColour(juce::Colours::white.withAlpha(mark.brightness * 0.28f));
        g.drawLine({ canvasToLocal(mark.base), top }, 0.7f * scale);

        g.setColour(juce::Colours::white.withAlpha(mark.brightness * 0.9f));
        g.drawLine(top.x - r, top.y - r, top.x + r, top.y + r, 1.1f * scale);
        g.drawLine(top.x + r, top.y - r, top.x - r, top.y + r, 1.1f * scale);

        g.setColour(juce::Colours::white.withAlpha(mark.brightness * 0.5f));
        // The label box starts 2 canvas pixels right of the cross and ends at its upper arm. It is
        // 40 by 8 canvas pixels, with each edge truncated to whole pixels.
        const juce::Rectangle<int> labelBox { static_cast<int>(top.x + r + 2.0f * scale),
                                              static_cast<int>(top.y - r - 8.0f * scale),
                                              static_cast<int>(40.0f * scale), static_cast<int>(8.0f * scale) };
        // With false, text too long for the box is cut off rather than shortened with an ellipsis.
        g.drawText(mark.name, labelBox, juce::Justification::centredLeft, false);
    }
}

void KW_RoomView::drawSource(juce::Graphics& g)
{
    const auto top = canvasToLocal(frame.sourceTop);
    g.setColour(whiteWithAlpha(0x66));
    // A stem from the source's floor point up to the ring's centre at source height.
    g.drawLine({ canvasToLocal(frame.sourceBase), top }, 0.8f * scale);

    const float r = frame.sourceRadius * scale;
    g.setColour(whiteWithAlpha(0xcc));
    g.drawEllipse(top.x - r, top.y - r, 2.0f * r, 2.0f * r, 1.1f * scale);
}

void KW_RoomView::drawListener(juce::Graphics& g)
{
    const auto floor = canvasToLocal(frame.listenerFloor);
    const auto head = canvasToLocal(frame.headCentre);
    const auto end = canvasToLocal(frame.directionEnd);

    const float shadowX = frame.shadowRadiusX * scale;
    const float shadowY = frame.shadowRadiusY * scale;
    g.setColour(blackWithAlpha(0x73));
    // The shadow is drawn first so that the stem and the head cover it.
    g.fillEllipse(floor.x - shadowX, floor.y - shadowY, 2.0f * shadowX, 2.0f * shadowY);

    g.setColour(whiteWithAlpha(0x8c));
    g.drawLine({ floor, head }, 1.0f * scale);

    const float r = frame.headRadius * scale;
    const juce::Rectangle<float> headBox { head.x - r, head.y - r, 2.0f * r, 2.0f * r };
    g.setColour(hv_headcolour);
    g.fillEllipse(headBox);
    g.setColour(blackWithAlpha(0x80));
    g.drawEllipse(headBox, 0.8f * scale);

    g.setColour(hv_accent);
    // The facing line is drawn last, over the head disk, from its centre to the point
    // kDirectionLength ahead.
    g.drawLine({ head, end }, 2.0f * scale);
}

// ---------------------------------------------------------------------------
// Placing the listener. The view never moves its own listener: the written
// parameters come back through the main view's setters.

void KW_RoomView::mouseDown(const juce::MouseEvent& event)
{
    // A second finger on a touch screen presses again before the first one
    // lets go; the gestures that are already open carry on.
    if (!dragging)
        setGesture(true);
    dragging = true;
    // The press itself moves the listener, so a click without a drag also places it.
    moveHeadFromEvent(event);
}

void KW_RoomView::mouseDrag(const juce::MouseEvent& event)
{
    // A drag with no press in this view writes nothing.
    if (dragging)
        moveHeadFromEvent(event);
}

void KW_RoomView::mouseUp(const juce::MouseEvent&)
{
    if (!dragging)
        return;
    // Closes both gestures once, however many presses the drag saw.
    setGesture(false);
    dragging = false;
}

void KW_RoomView::setGesture(bool begin)
{
    for (const auto* id : { &kParam_Xpos_ID, &kParam_Ypos_ID })
    {
        auto* parameter = apvts.getParameter(*id);
        jassert(parameter != nullptr);
        // In a release build a missing parameter is skipped, and the other one still gets its
        // gesture call.
        if (parameter == nullptr)
            continue;
        if (begin)
            parameter->beginChangeGesture();
        else
            parameter->endChangeGesture();
    }
}

void KW_RoomView::moveHeadFromEvent(const juce::MouseEvent& event)
{
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    // An empty component is ignored here, as it is in paint.
    if (width <= 0.0f || height <= 0.0f)
        return;

    const auto floor = camera.floorPointAt(kw_localToCanvas({ event.position.x, event.position.y }, width, height));
    if (!floor)
        return; // the ray misses the floor; the next drag event tries again

    // The point is clamped and rounded, then converted from hall metres to parameter units: hall y
    // 22 becomes ypos 0 and y 7.2 becomes ypos 12.
    const auto placed = kw_placeableListenerPoint(*floor);
    // x and y are written one after the other, each as its own parameter change.
    writePosition(kParam_Xpos_ID, kw_xposFromHallX(placed.x));
    writePosition(kParam_Ypos_ID, kw_yposFromHallY(placed.y));
}

void KW_RoomView::writePosition(const juce::String& parameterID, float value)
{
    // Set through the parameter tree's Value, in the parameter's own range rather than normalised,
    // as a double.
    apvts.getParameterAsValue(parameterID).setValue(juce::var(static_cast<double>(value)));
}
