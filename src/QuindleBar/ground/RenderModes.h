#pragma once
// How the screenshot tool (Renderer.h) asks views of several windows to draw themselves. In the
// application they keep their start values; the render modes change them before they build
// anything. Main thread only.
//
//   if (RenderModes::stills) column->show();   // a still shows the whole panel, no scrolling

namespace quindle {

struct RenderModes {
    /// Set while still images are drawn: the panel stands at its full height, with no scroll
    /// area and no placing under the status item.
    static inline bool stills = false;
    /// Set while a render asks for expanded views: rows and sheets that start closed start open.
    static inline bool expandAll = false;
};

}  // namespace quindle
