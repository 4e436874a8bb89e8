#pragma once
// How the screenshot tool (Renderer.h) asks views of several windows to draw themselves. The
// renderer hands them to the models it draws with, and the views read them from their model;
// the application's models keep the start values. Main thread only.
//
//   if (model.renderModes().stills) column->show();   // a still shows the whole panel, no scrolling

namespace quindle {

struct RenderModes {
    /// Set while still images are drawn: the panel stands at its full height, with no scroll
    /// area and no placing under the status item.
    bool stills = false;
    /// Set while a render asks for expanded views: rows and sheets that start closed start open.
    bool expandAll = false;
};

}  // namespace quindle
