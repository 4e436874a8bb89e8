#pragma once
// The developer screenshot tool's three process-wide flags, read by views of several windows.
// In the application they keep their start values; only the tool's render modes change them,
// before they build anything. Main thread only.
//
//   if (Renderer::stills) column->show();   // a still shows the whole panel, no scrolling

#include <vector>

class QWidget;

namespace quindle {

struct Renderer {
    /// Set while still images are drawn: the panel stands at its full height, with no scroll
    /// area and no placing under the status item.
    static inline bool stills = false;
    /// Set while a render asks for expanded views: rows and sheets that start closed start open.
    static inline bool expandAll = false;
    /// The windows a render mode keeps alive until they are captured (or, for the live windows,
    /// for the life of the process). Each mode replaces the whole list.
    static inline std::vector<QWidget*> kept;
};

}  // namespace quindle
