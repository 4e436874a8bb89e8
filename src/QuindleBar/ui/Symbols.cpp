/*
 * Draws named symbols from SVG fragments held in a table, in whatever size and colour is asked
 * for. A request goes from the name to its layers in `drawings`, then to parsed renderers that
 * `renderers` keeps for later calls, and then to `image`, which stacks the layers and tints the
 * result. `paint` and `icon` are both built on `image`: one fits the picture to a painter's pixel
 * grid, the other wraps it for widgets. Parsed drawings are kept but finished pictures are not, so
 * each call to `image` renders again.
 */
#include "ui/Symbols.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include <QPixmap>
#include <QSvgRenderer>

namespace quindle::ui::Symbols {
namespace {

// Drawn on a 24 × 24 grid in black; the colour is laid over the drawn pixels afterwards, so one
// drawing serves every tint. A drawing is layers in order: ink adds, a cut erases what is under
// it (the gap beside a slash, the hole of a key), so that shapes stay apart at small sizes where
// an outline would run together.
struct Layer {
    // Picks the composition mode in `image`: false lays the layer over what is there, true takes
    // its shape out of it.
    bool cut = false;
    // A fragment without an `<svg>` root; `renderers` adds the root and the 24 by 24 view box. Its
    // black counts only as coverage, since the tint replaces the colour at the end.
    std::string svg;
};
using Drawing = std::vector<Layer>;

// Shapes joined in one string make a single ink layer, so where they overlap they simply merge.
Layer ink(std::string svg) { return {false, std::move(svg)}; }
Layer cut(std::string svg) { return {true, std::move(svg)}; }

// Shapes several drawings share.
const std::string shieldPath = "M12 2.5l8 3v6c0 5-3.5 8.6-8 10-4.5-1.4-8-5-8-10v-6Z";
// Its top edge at y = 10 is where the legs of `lockShackle` end, so the two join without a gap;
// move one and the other has to follow.
const std::string lockBody = R"(<rect x="4.5" y="10" width="15" height="11.5" rx="2.5"/>)";
// SVG fills a path in black unless told otherwise, so without `fill="none"` the shackle would be a
// solid arch.
const std::string lockShackle = R"(<path d="M8 10V7.5a4 4 0 0 1 8 0V10" stroke="#000" stroke-width="2.2" fill="none"/>)";
// Radius 9.5 plus half of the stroke of 2 reaches 10.5 from the centre, the radius of `disc`, so
// an outlined symbol and its filled twin have the same outer size.
const std::string ring = R"(<circle cx="12" cy="12" r="9.5" stroke="#000" stroke-width="2" fill="none"/>)";
const std::string disc = R"(<circle cx="12" cy="12" r="10.5"/>)";
// Serves as ink inside `ring` and as a cut through `disc`; it must stay well inside both, or the
// cut would notch the disc's edge.
const std::string tick = R"(<path d="M7.3 12.4l3.2 3.2 6.2-6.6" stroke="#000" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)";
// The bar ends at y = 14 and the dot starts at 17.2 - 1.5 = 15.7. That gap of 1.7 units is 0.85 of
// a point when the symbol is drawn 12 points wide, so narrowing it soon runs bar and dot together.
const std::string bang = R"(<rect x="10.8" y="6" width="2.4" height="8" rx="1.2"/><circle cx="12" cy="17.2" r="1.5"/>)";
// Wraps path data in a `<path>` that is outlined and not filled, with round ends and joins. `%g`
// drops needless zeros, so 3 is written "3" and 2.6 is written "2.6", and its longest output fits
// in the 16 bytes. `d` and `extra` go in as they are, without escaping, so `extra` has to be
// complete SVG attributes.
std::string stroked(const std::string& d, double width, const char* extra = "") {
    char w[16];
    std::snprintf(w, sizeof w, "%g", width);
    return R"(<path d=")" + d + R"(" stroke="#000" stroke-width=")" + w +
           R"(" stroke-linecap="round" stroke-linejoin="round" fill="none" )" + extra + "/>";
}
// Gives no colour and relies on SVG's default black fill. An open subpath is filled as if its ends
// were joined.
std::string filled(const std::string& d) { return R"(<path d=")" + d + R"("/>)"; }
// A point is scaled first and then moved, so x lands at dx + factor * x. With a factor of 0.8 and
// no offset the 24 unit grid shrinks to 19.2 towards the top left, which is how
// "person.crop.circle.badge.questionmark" makes room for its badge at (18, 18). The group can be
// nested inside other fragments, and its longest possible transform text fits in the 64 bytes.
std::string scaled(double factor, const std::string& svg, double dx = 0, double dy = 0) {
    char t[64];
    std::snprintf(t, sizeof t, "translate(%g %g) scale(%g)", dx, dy, factor);
    return std::string(R"(<g transform=")") + t + R"(">)" + svg + "</g>";
}
// One path with two parts: two half circles of radius 4 that make the head round (12, 7.5), and an
// open curve for the shoulders. Like the strings above, it is built during static initialisation,
// in the order written, so it has to stand below `stroked`. For the same reason `drawings` must
// not be called first from another source file's static initialiser, where these strings might
// still be empty.
const std::string personOutline =
    stroked("M12 3.5a4 4 0 1 1 0 8 4 4 0 0 1 0-8ZM4 21c0-4.4 3.6-7.5 8-7.5s8 3.1 8 7.5", 2);
// The shaft starts at x = 10.5, inside the bow, which reaches 7 + 5 = 12, so the parts read as one
// shape. The hole is not part of it: "key.fill" cuts that in a layer of its own.
const std::string keyFilled = R"(<circle cx="7" cy="12" r="5"/><rect x="10.5" y="10.7" width="12" height="2.6" rx="1"/>)"
                              R"(<rect x="17" y="12" width="2.4" height="4.2" rx="0.8"/><rect x="20.2" y="12" width="2.3" height="3.2" rx="0.8"/>)";

// The table of symbols, built on the first call and then shared, so references into it hold until
// the program ends. To add a symbol, add an entry with its layers from the bottom up, on the 24
// unit grid. A name entered twice is not reported: the map keeps the first entry and drops the
// later one. Nor is the SVG checked here; a fragment that does not parse shows up as a blank
// picture when the symbol is first drawn.
const std::map<std::string, Drawing>& drawings() {
    static const std::map<std::string, Drawing> all{
        // Marks.
        {"xmark", {ink(stroked("M5.5 5.5L18.5 18.5M18.5 5.5L5.5 18.5", 3))}},
        {"checkmark", {ink(stroked("M4.5 12.5l5 5L19.5 6.5", 3))}},
        {"plus", {ink(stroked("M12 4v16M4 12h16", 3))}},
        {"chevron.right", {ink(stroked("M9 4.5l7.5 7.5L9 19.5", 3))}},
        {"chevron.left", {ink(stroked("M15 4.5L7.5 12l7.5 7.5", 3))}},
        {"chevron.down", {ink(stroked("M4.5 8.5l7.5 7.5 7.5-7.5", 3))}},
        {"chevron.up.chevron.down", {ink(stroked("M7 9.5l5-5 5 5M7 14.5l5 5 5-5", 2.6))}},
        {"arrow.up.right", {ink(stroked("M6 18L18 6M8.5 6H18v9.5", 2.6))}},
        {"arrow.clockwise",
         {ink(stroked("M19.5 12.5a7.5 7.5 0 1 1-2.6-6.2", 2.4)), ink(filled("M21 3.2v7.3h-7.3Z"))}},
        {"info",
         {ink(R"(<circle cx="12.3" cy="5" r="2.1"/>)" + stroked("M9.3 10.3h3.2v9.5M8.8 19.8h7", 2.6))}},
        {"circle", {ink(ring)}},
        {"square", {ink(R"(<rect x="3.5" y="3.5" width="17" height="17" rx="4" stroke="#000" stroke-width="2" fill="none"/>)")}},
        {"square.dashed",
         {ink(R"(<rect x="3" y="3" width="18" height="18" rx="4" stroke="#000" stroke-width="2" stroke-dasharray="3.5 2.6" fill="none"/>)")}},
        {"largecircle.fill.circle", {ink(ring + R"(<circle cx="12" cy="12" r="5.5"/>)")}},
        // A fact nobody reports: a broken ring round a dot, so that it never reads as a chosen radio button.
        {"smallcircle.filled.circle",
         {ink(R"(<circle cx="12" cy="12" r="9.5" stroke="#000" stroke-width="2" stroke-dasharray="3.2 2.77" fill="none"/>)"
              R"(<circle cx="12" cy="12" r="2.6"/>)")}},
        {"nosign", {ink(R"(<circle cx="12" cy="12" r="9" stroke="#000" stroke-width="2.6" fill="none"/>)" +
                        stroked("M5.8 5.8l12.4 12.4", 2.6))}},
        // Circled marks.
        {"info.circle",
         {ink(ring + R"(<rect x="10.8" y="10.5" width="2.4" height="7" rx="1"/><circle cx="12" cy="7.4" r="1.5"/>)")}},
        {"checkmark.circle", {ink(ring + tick)}},
        {"checkmark.circle.fill", {ink(disc), cut(tick)}},
        {"xmark.circle", {ink(ring + stroked("M8.6 8.6l6.8 6.8M15.4 8.6l-6.8 6.8", 2.2))}},
        {"exclamationmark.circle", {ink(ring + bang)}},
        {"exclamationmark.circle.fill", {ink(disc), cut(bang)}},
        {"exclamationmark.triangle",
         {ink(stroked("M12 3.2L21.5 20H2.5Z", 2) + R"(<rect x="10.9" y="9" width="2.2" height="6" rx="1.1"/><circle cx="12" cy="17.3" r="1.3"/>)")}},
        {"exclamationmark.triangle.fill",
         {ink(filled("M12 2c.7 0 1.3.4 1.6 1l8.7 15.6c.7 1.2-.2 2.6-1.6 2.6H3.3c-1.4 0-2.3-1.4-1.6-2.6L10.4 3c.3-.6.9-1 1.6-1Z")),
          cut(R"(<rect x="10.8" y="8" width="2.4" height="7" rx="1.2"/><circle cx="12" cy="17.6" r="1.45"/>)")}},
        {"checkmark.square.fill", {ink(R"(<rect x="2.5" y="2.5" width="19" height="19" rx="4.5"/>)"), cut(tick)}},
        {"checkmark.seal.fill",
         {ink(filled("M23.1 12L22.11 13.33L20.98 14.41L21.42 15.9L21.61 17.55L20.09 18.21L18.58 18.58L18.21 20.09L17.55 21.61L15.9 21.42L14.41 20.98L13.33 22.11L12 23.1L10.67 22.11L9.59 20.98L8.1 21.42L6.45 21.61L5.79 20.09L5.42 18.58L3.91 18.21L2.39 17.55L2.58 15.9L3.02 14.41L1.89 13.33L0.9 12L1.89 10.67L3.02 9.59L2.58 8.1L2.39 6.45L3.91 5.79L5.42 5.42L5.79 3.91L6.45 2.39L8.1 2.58L9.59 3.02L10.67 1.89L12 0.9L13.33 1.89L14.41 3.02L15.9 2.58L17.55 2.39L18.21 3.91L18.58 5.42L20.09 5.79L21.61 6.45L21.42 8.1L20.98 9.59L22.11 10.67Z")),
          cut(tick)}},
        {"arrow.down.circle.fill", {ink(disc), cut(stroked("M12 6.5v10M7.5 12.5l4.5 4.5 4.5-4.5", 2.4))}},
        // Shields.
        {"shield", {ink(stroked(shieldPath, 2))}},
        {"shield.fill", {ink(filled(shieldPath))}},
        {"checkmark.shield", {ink(stroked(shieldPath, 2) + stroked("M8.3 12l2.7 2.7 4.8-5.2", 2.2))}},
        {"checkmark.shield.fill", {ink(filled(shieldPath)), cut(stroked("M8 12l2.9 2.9 5.2-5.6", 2.4))}},
        {"exclamationmark.shield",
         {ink(stroked(shieldPath, 2) + R"(<rect x="11" y="7" width="2" height="6.5" rx="1"/><circle cx="12" cy="16.3" r="1.3"/>)")}},
        {"lock.shield",
         {ink(stroked(shieldPath, 2) + R"(<rect x="8.5" y="11" width="7" height="5.5" rx="1.2"/>)" +
              stroked("M10 11V9.6a2 2 0 0 1 4 0V11", 1.6))}},
        // The slash runs through a gap a little wider than itself, so the two halves read as one shape.
        {"shield.slash", {ink(stroked(shieldPath, 2)), cut(stroked("M3 3l18 18", 4.6)), ink(stroked("M3 3l18 18", 2))}},
        {"shield.slash.fill",
         {ink(filled(shieldPath)), cut(stroked("M2.5 2.5l19 19", 4.4)), ink(stroked("M2.5 2.5l19 19", 2))}},
        // Locks and keys.
        {"lock", {ink(stroked("M8 10V7.5a4 4 0 0 1 8 0V10", 2) +
                      R"(<rect x="5" y="10" width="14" height="11" rx="2.5" stroke="#000" stroke-width="2" fill="none"/>)")}},
        {"lock.fill", {ink(lockShackle + lockBody)}},
        {"lock.open.fill",
         {ink(R"(<path d="M13.5 10V6.5a4 4 0 0 1 8 0V9" stroke="#000" stroke-width="2.2" stroke-linecap="round" fill="none"/>)"
              R"(<rect x="2" y="10" width="15" height="11.5" rx="2.5"/>)")}},
        {"lock.slash",
         {ink(lockShackle + lockBody), cut(stroked("M3 3l18 18", 4.6)), ink(stroked("M3 3l18 18", 2))}},
        {"lock.doc",
         {ink(stroked("M6 2.5h8l4.5 4.5v14.5H5.5V2.5Z", 2) + stroked("M13.8 2.8V7.2h4.4", 1.6) +
              R"(<rect x="8.5" y="13.2" width="7" height="5" rx="1"/>)" + stroked("M10 13.2v-1.4a2 2 0 0 1 4 0v1.4", 1.5))}},
        {"key", {ink(R"(<circle cx="7" cy="12" r="4.2" stroke="#000" stroke-width="2" fill="none"/>)" +
                     stroked("M11.2 12h10.3M17.8 12v3.6M20.8 12v2.6", 2.2))}},
        {"key.fill", {ink(keyFilled), cut(R"(<circle cx="5.6" cy="12" r="1.6"/>)")}},
        // People.
        {"person", {ink(personOutline)}},
        {"person.2",
         {ink(stroked("M9 4.5a3.5 3.5 0 1 1 0 7 3.5 3.5 0 0 1 0-7ZM2.5 20.5c0-3.8 2.9-6.5 6.5-6.5s6.5 2.7 6.5 6.5", 1.9) +
              stroked("M15.5 4.6a3 3 0 1 1 1.2 5.8M18 14.2c2.2.6 3.8 2.9 3.8 6", 1.9))}},
        {"person.2.fill",
         {ink(R"(<circle cx="8.5" cy="8" r="3.5"/><path d="M2 20c0-4 3-6.5 6.5-6.5S15 16 15 20Z"/>)"
              R"(<circle cx="16.5" cy="7.5" r="3"/><path d="M16 12.5c3.5 0 6 2.2 6 6.5h-5.5c0-2.6-0.9-4.8-2.6-6.2 0.6-0.2 1.3-0.3 2.1-0.3Z"/>)")}},
        {"person.crop.circle",
         {ink(R"(<circle cx="12" cy="12" r="10" stroke="#000" stroke-width="1.8" fill="none"/><circle cx="12" cy="9.3" r="3.4"/>)" +
              filled("M5.4 18.6c1.3-2.6 3.8-4.2 6.6-4.2s5.3 1.6 6.6 4.2A9 9 0 0 1 12 21.1a9 9 0 0 1-6.6-2.5Z"))}},
        {"person.crop.circle.badge.questionmark",
         {ink(scaled(0.8, R"(<circle cx="12" cy="12" r="10" stroke="#000" stroke-width="2.2" fill="none"/><circle cx="12" cy="9.3" r="3.4"/>)" +
                              filled("M5.4 18.6c1.3-2.6 3.8-4.2 6.6-4.2s5.3 1.6 6.6 4.2A9 9 0 0 1 12 21.1a9 9 0 0 1-6.6-2.5Z"))),
          cut(R"(<circle cx="18" cy="18" r="6.5"/>)"), ink(R"(<circle cx="18" cy="18" r="5.3"/>)"),
          cut(stroked("M16.2 16.6a1.8 1.8 0 1 1 2.6 1.6c-.5.3-.8.6-.8 1.1", 1.4) + R"(<circle cx="18" cy="21.1" r=".85"/>)")}},
        {"person.badge.key",
         {ink(stroked("M9 3.5a3.8 3.8 0 1 1 0 7.6 3.8 3.8 0 0 1 0-7.6ZM2 20.5c0-4 3-7 7-7 1.3 0 2.5.3 3.5.9", 2) +
              R"(<circle cx="15.3" cy="17.5" r="2.6" stroke="#000" stroke-width="1.8" fill="none"/>)" +
              stroked("M17.9 17.5h4.6M21 17.5v2.2", 1.8))}},
        {"person.badge.key.fill",
         {ink(R"(<circle cx="9" cy="7.3" r="4.2"/>)" + filled("M1.5 21c0-4.4 3.3-7.7 7.5-7.7 2 0 3.7.7 5 1.9L12.5 21Z")),
          cut(R"(<circle cx="15.5" cy="17.5" r="5"/>)"),
          ink(R"(<circle cx="15.5" cy="17.5" r="3.4"/><rect x="17.5" y="16.3" width="5.5" height="2.4" rx=".8"/><rect x="20.6" y="17.5" width="2.2" height="3.2" rx=".6"/>)"),
          cut(R"(<circle cx="14.8" cy="17.5" r="1.2"/>)")}},
        {"hand.wave",
         {ink(R"s(<g transform="rotate(-20 12 13)"><rect x="7" y="10" width="10.5" height="11.5" rx="4.5"/>)s"
              R"(<rect x="7" y="4.5" width="2.4" height="9" rx="1.2"/><rect x="9.8" y="2.6" width="2.4" height="10" rx="1.2"/>)"
              R"(<rect x="12.6" y="3.2" width="2.4" height="10" rx="1.2"/><rect x="15.3" y="5.4" width="2.2" height="8" rx="1.1"/>)"
              R"s(<rect x="2.5" y="12.5" width="7" height="2.6" rx="1.3" transform="rotate(35 6 13.8)"/></g>)s" +
              stroked("M2.5 7.5c.4-1.8 1.3-3.2 2.8-4.2M19.6 20.8c1.5-.9 2.4-2.2 2.9-3.9", 1.5))}},
        {"hand.point.right.fill",
         {ink(R"(<rect x="2" y="8" width="10" height="12.5" rx="3.2"/><rect x="8" y="8" width="14.5" height="3.8" rx="1.9"/>)"
              R"(<rect x="4" y="5.2" width="7.5" height="4" rx="2"/>)"),
          cut(stroked("M4.5 14.3h6.5M4.5 17.6h6.5", 1))}},
        {"theatermasks.fill",
         {ink(R"s(<g transform="translate(9.5 5) rotate(12)">)s" + filled("M1 1.5c3-1 8-1 11 0v6.5c0 4-2.5 7.5-5.5 7.5S1 12 1 8Z") + "</g>"),
          cut(std::string(R"s(<g transform="translate(9.5 5) rotate(12)">)s") +
              R"(<ellipse cx="4.6" cy="6" rx="1.3" ry=".9"/><ellipse cx="8.6" cy="6" rx="1.3" ry=".9"/>)" +
              stroked("M4.3 11.2c1.4-1.3 3.3-1.3 4.7 0", 1.2) + "</g>" +
              stroked("M1.5 3.5c3-1 8-1 11 0V10c0 4-2.5 7.5-5.5 7.5S1.5 14 1.5 10Z", 3.2)),
          ink(filled("M1.5 3.5c3-1 8-1 11 0V10c0 4-2.5 7.5-5.5 7.5S1.5 14 1.5 10Z")),
          cut(R"(<ellipse cx="5" cy="8" rx="1.3" ry=".9"/><ellipse cx="9" cy="8" rx="1.3" ry=".9"/>)" +
              stroked("M4.6 12c1.4 1.4 3.4 1.4 4.8 0", 1.2))}},
        // Things.
        {"globe",
         {ink(R"(<g stroke="#000" stroke-width="1.8" fill="none"><circle cx="12" cy="12" r="9.5"/>)"
              R"(<ellipse cx="12" cy="12" rx="4.2" ry="9.5"/><path d="M2.5 12H21.5M4 7H20M4 17H20"/></g>)")}},
        {"clock", {ink(ring + stroked("M12 6.5V12l3.8 2.4", 2.2))}},
        {"hourglass",
         {ink(stroked("M5.5 2.5h13M5.5 21.5h13", 2.2) +
              stroked("M7.5 3c0 4.6 2.8 6.5 4.5 9-1.7 2.5-4.5 4.4-4.5 9M16.5 3c0 4.6-2.8 6.5-4.5 9 1.7 2.5 4.5 4.4 4.5 9", 2) +
              filled("M9.3 20c.2-2 1.5-3.3 2.7-4.4 1.2 1.1 2.5 2.4 2.7 4.4Z"))}},
        {"snowflake",
         {ink(stroked("M12 21.5L12 2.5M3.77 16.75L20.23 7.25M3.77 7.25L20.23 16.75", 2.2) +
              stroked("M12 17.8L9.69 20.56M12 17.8L14.31 20.56M6.98 14.9L3.43 14.27M6.98 14.9L5.75 18.28M6.98 9.1L5.75 5.72"
                      "M6.98 9.1L3.43 9.73M12 6.2L14.31 3.44M12 6.2L9.69 3.44M17.02 9.1L20.57 9.73M17.02 9.1L18.25 5.72"
                      "M17.02 14.9L18.25 18.28M17.02 14.9L20.57 14.27", 1.8))}},
        {"scope",
         {ink(R"(<circle cx="12" cy="12" r="7.2" stroke="#000" stroke-width="2" fill="none"/><circle cx="12" cy="12" r="2.3"/>)" +
              stroked("M12 1.8v4.4M12 17.8v4.4M1.8 12h4.4M17.8 12h4.4", 2.2))}},
        {"moon.fill", {ink(filled("M20.8 14.6A9 9 0 1 1 9.4 3.2a7.2 7.2 0 0 0 11.4 11.4Z"))}},
        {"cup.and.saucer",
         {ink(stroked("M4.5 8h11.5v4.5a5 5 0 0 1-5 5H9.5a5 5 0 0 1-5-5Z", 2) + stroked("M16 9.2h1.6a2.6 2.6 0 0 1 0 5.2H16", 1.8) +
              stroked("M2.5 21h17M8 2.5c-.8.9.8 1.9 0 3M11.5 2.5c-.8.9.8 1.9 0 3", 1.6))}},
        {"cup.and.saucer.fill",
         {ink(filled("M3.5 7.5h13.5v5a5.5 5.5 0 0 1-5.5 5.5H9a5.5 5.5 0 0 1-5.5-5.5Z") +
              stroked("M17 9h1.4a2.8 2.8 0 0 1 0 5.6H17", 2) + stroked("M2 21h17.5M7.8 2c-.9 1 .9 2 0 3.2M11.8 2c-.9 1 .9 2 0 3.2", 1.7))}},
        {"gearshape",
         {ink(filled("M19.64 9.64L22.25 9.71L22.25 14.29L19.64 14.36L19.08 15.73L20.87 17.63L17.63 20.87L15.73 19.08L14.36 19.64"
                     "L14.29 22.25L9.71 22.25L9.64 19.64L8.27 19.08L6.37 20.87L3.13 17.63L4.92 15.73L4.36 14.36L1.75 14.29"
                     "L1.75 9.71L4.36 9.64L4.92 8.27L3.13 6.37L6.37 3.13L8.27 4.92L9.64 4.36L9.71 1.75L14.29 1.75L14.36 4.36"
                     "L15.73 4.92L17.63 3.13L20.87 6.37L19.08 8.27Z")),
          cut(R"(<circle cx="12" cy="12" r="3.4"/>)")}},
        {"shippingbox",
         {ink(stroked("M12 2.5l8.5 4.5v10L12 21.5 3.5 17V7Z", 2) + stroked("M3.8 7.2L12 11.5l8.2-4.3M12 11.5v9.8", 1.8) +
              stroked("M7.8 4.8l8.3 4.4", 1.6))}},
        {"terminal",
         {ink(R"(<rect x="2.5" y="4" width="19" height="16" rx="3" stroke="#000" stroke-width="2" fill="none"/>)" +
              stroked("M6.5 9l3 3-3 3M11.5 15.5h5.5", 2))}},
        {"desktopcomputer",
         {ink(R"(<rect x="2" y="3" width="20" height="13.5" rx="2" stroke="#000" stroke-width="2" fill="none"/>)" +
              filled("M9.6 16.5h4.8l.6 3.8H9Z") + stroked("M7 20.8h10", 2))}},
        {"iphone",
         {ink(R"(<rect x="6.5" y="2" width="11" height="20" rx="2.8" stroke="#000" stroke-width="2" fill="none"/>)" +
              stroked("M10.5 4.9h3", 1.6))}},
        {"laptopcomputer.and.iphone",
         {ink(R"(<rect x="3" y="4" width="12.5" height="9.5" rx="1.5" stroke="#000" stroke-width="1.8" fill="none"/>)" +
              stroked("M1 16.8h14.5", 2.2) +
              R"(<rect x="17.3" y="8" width="5.7" height="12" rx="1.5" stroke="#000" stroke-width="1.7" fill="none"/>)")}},
        {"keyboard",
         {ink(R"(<rect x="1.5" y="5.5" width="21" height="13" rx="2.5" stroke="#000" stroke-width="1.8" fill="none"/>)"
              R"(<g><rect x="4.5" y="8.5" width="2" height="2" rx=".4"/><rect x="8" y="8.5" width="2" height="2" rx=".4"/>)"
              R"(<rect x="11.5" y="8.5" width="2" height="2" rx=".4"/><rect x="15" y="8.5" width="2" height="2" rx=".4"/>)"
              R"(<rect x="17.5" y="8.5" width="2" height="2" rx=".4"/><rect x="4.5" y="11.8" width="2" height="2" rx=".4"/>)"
              R"(<rect x="8" y="11.8" width="2" height="2" rx=".4"/><rect x="11.5" y="11.8" width="2" height="2" rx=".4"/>)"
              R"(<rect x="15" y="11.8" width="2" height="2" rx=".4"/><rect x="17.5" y="11.8" width="2" height="2" rx=".4"/>)"
              R"(<rect x="7.5" y="15" width="9" height="1.7" rx=".6"/></g>)")}},
        {"touchid",
         {ink(stroked("M4.3 8.3A9 9 0 0 1 19.7 8.3M5 16.2a7 7 0 0 1-.2-1.9 7.2 7.2 0 0 1 14.4 0v1.6"
                      "M8.4 19.3a8 8 0 0 1-.9-4.2 4.5 4.5 0 0 1 9 0c0 1.6-.2 3.3-.8 4.8M12 13.5v3.2c0 1.6-.4 3-1 4.3", 1.7))}},
        {"checklist",
         {ink(stroked("M2.8 5.8l1.8 1.8 3.2-3.4M2.8 12.3l1.8 1.8 3.2-3.4M2.8 18.8l1.8 1.8 3.2-3.4", 1.9) +
              stroked("M11 6.3h10M11 12.8h10M11 19.3h10", 2.2))}},
        {"chart.bar.fill",
         {ink(R"(<rect x="2.8" y="13" width="5" height="8.5" rx="1.2"/><rect x="9.5" y="8" width="5" height="13.5" rx="1.2"/>)"
              R"(<rect x="16.2" y="2.5" width="5" height="19" rx="1.2"/>)")}},
        {"square.grid.2x2",
         {ink(R"(<g stroke="#000" stroke-width="1.9" fill="none"><rect x="3" y="3" width="7.5" height="7.5" rx="2"/>)"
              R"(<rect x="13.5" y="3" width="7.5" height="7.5" rx="2"/><rect x="3" y="13.5" width="7.5" height="7.5" rx="2"/>)"
              R"(<rect x="13.5" y="13.5" width="7.5" height="7.5" rx="2"/></g>)")}},
        {"square.grid.2x2.fill",
         {ink(R"(<rect x="2.5" y="2.5" width="8.5" height="8.5" rx="2.2"/><rect x="13" y="2.5" width="8.5" height="8.5" rx="2.2"/>)"
              R"(<rect x="2.5" y="13" width="8.5" height="8.5" rx="2.2"/><rect x="13" y="13" width="8.5" height="8.5" rx="2.2"/>)")}},
        {"square.grid.3x3.fill",
         {ink(R"(<rect x="3" y="3" width="5" height="5" rx="1"/><rect x="9.5" y="3" width="5" height="5" rx="1"/>)"
              R"(<rect x="16" y="3" width="5" height="5" rx="1"/><rect x="3" y="9.5" width="5" height="5" rx="1"/>)"
              R"(<rect x="9.5" y="9.5" width="5" height="5" rx="1"/><rect x="16" y="9.5" width="5" height="5" rx="1"/>)"
              R"(<rect x="3" y="16" width="5" height="5" rx="1"/><rect x="9.5" y="16" width="5" height="5" rx="1"/>)"
              R"(<rect x="16" y="16" width="5" height="5" rx="1"/>)")}},
        {"play.rectangle.fill",
         {ink(filled("M2 7a3 3 0 0 1 3-3h14a3 3 0 0 1 3 3v10a3 3 0 0 1-3 3H5a3 3 0 0 1-3-3Z")), cut(filled("M10 8.5v7l6-3.5Z"))}},
        {"newspaper.fill",
         {ink(filled("M3 5h15v13a2 2 0 0 0 2 2H5a2 2 0 0 1-2-2Z") + filled("M19 9h2v9a1 1 0 0 1-2 0Z")),
          cut(filled("M5.5 8h10v3h-10ZM5.5 13h10v1.4h-10ZM5.5 16h10v1.4h-10Z"))}},
        {"cart.fill",
         {ink(stroked("M2 3h3l2.6 11.5h11L21 6.5H7", 2) +
              R"(<path d="M7 6.5h14l-2.4 8H8.7Z"/><circle cx="9" cy="19" r="1.8"/><circle cx="17.5" cy="19" r="1.8"/>)")}},
        {"heart.fill", {ink(filled("M12 21C5 16 2 12.5 2 8.5A5 5 0 0 1 12 6a5 5 0 0 1 10 2.5C22 12.5 19 16 12 21Z"))}},
        {"gamecontroller.fill",
         {ink(filled("M7 6h10c3 0 4.5 3 5 7 0.4 3.5-0.5 5-2 5-1.8 0-2.7-2.5-4-2.5H8c-1.3 0-2.2 2.5-4 2.5-1.5 0-2.4-1.5-2-5 0.5-4 2-7 5-7Z")),
          cut(filled("M6 10h1.2v-1.4h1.6v1.4H10v1.6H8.8V13H7.2v-1.4H6Z") +
              R"(<circle cx="16" cy="9.2" r="1.2"/><circle cx="18.5" cy="11.6" r="1.2"/>)")}},
        {"dice.fill",
         {ink(R"(<rect x="3" y="3" width="18" height="18" rx="3"/>)"),
          cut(R"(<circle cx="8" cy="8" r="1.5"/><circle cx="16" cy="8" r="1.5"/><circle cx="12" cy="12" r="1.5"/>)"
              R"(<circle cx="8" cy="16" r="1.5"/><circle cx="16" cy="16" r="1.5"/>)")}},
        {"sportscourt.fill",
         {ink(R"(<rect x="2" y="5" width="20" height="14" rx="2"/>)"),
          cut(stroked("M12 6.5v11", 1.4) + R"(<circle cx="12" cy="12" r="2.3" stroke="#000" stroke-width="1.4" fill="none"/>)")}},
        // The panel's frame and footer.
        {"bolt.slash",
         {ink(stroked("M13.5 2.5L5 13.5h6l-1.5 8 8.5-11h-6Z", 1.8)), cut(stroked("M3.5 3.5L20.5 20.5", 4.2)),
          ink(stroked("M3.5 3.5L20.5 20.5", 2))}},
        {"slider.horizontal.3",
         {ink(stroked("M3 6h18M3 12h18M3 18h18", 1.8) +
              R"(<circle cx="8" cy="6" r="2.6"/><circle cx="16" cy="12" r="2.6"/><circle cx="10" cy="18" r="2.6"/>)")}},
        {"safari",
         {ink(ring + filled("M16.8 7.2l-3 6.6-6.6 3 3-6.6Z")), cut(R"(<circle cx="12" cy="12" r="1.3"/>)")}},
        // One tool, heavy ends: at 10 points two crossed tools read as an X, a wrench alone as itself.
        {"wrench.and.screwdriver",
         {ink(filled("M15.5 2.2a6 6 0 0 0-5.7 7.9L2.9 17a2.9 2.9 0 0 0 4.1 4.1l6.9-6.9a6 6 0 0 0 7.9-5.7c0-.6-.1-1.2-.3-1.8"
                     "l-3.6 3.6-3.4-.9-.9-3.4 3.6-3.6c-.6-.2-1.2-.3-1.7-.3Z")),
          cut(R"(<circle cx="5" cy="19" r="1.1"/>)")}},
        {"bubble.left.and.bubble.right.fill",
         {ink(filled("M3 4h10a2 2 0 0 1 2 2v5a2 2 0 0 1-2 2H8l-3.5 3v-3H3a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2Z") +
              filled("M17 8h4a2 2 0 0 1 2 2v5a2 2 0 0 1-2 2h-1v3l-3.5-3H12a2 2 0 0 1-2-2v-0.5h3a4 4 0 0 0 4-4Z"))}},
    };
    return all;
}

// One renderer per layer, made on first use (main thread only, like every widget).
const std::vector<std::unique_ptr<QSvgRenderer>>* renderers(const std::string& name) {
    // Entries are added and not removed, and a `std::map` does not move its elements when it
    // grows, so the pointers handed out stay good while other names are being added.
    static std::map<std::string, std::vector<std::unique_ptr<QSvgRenderer>>> made;
    if (auto it = made.find(name); it != made.end()) return &it->second;
    const auto& all = drawings();
    auto found = all.find(name);
    // An unknown name is not remembered, so asking for it again repeats both lookups. Callers have
    // to allow for the null pointer.
    if (found == all.end()) return nullptr;
    std::vector<std::unique_ptr<QSvgRenderer>> layers;
    // Keeps the table's order and skips nothing, because `image` pairs renderer i with layer i to
    // learn whether it is a cut.
    for (const Layer& layer : found->second) {
        // The view box maps the 24 unit grid onto whatever rectangle `render` is given, so the
        // fragments need no size of their own. At a side of 12 one unit becomes half a point.
        const std::string svg =
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)" + layer.svg + "</svg>";
        auto r = std::make_unique<QSvgRenderer>(QByteArray::fromStdString(svg));
        // One bad layer gives up the whole symbol, so a drawing is not shown with a part or a cut
        // missing. Nothing is stored in that case, and the next request parses the layers again.
        if (!r->isValid()) return nullptr;
        layers.push_back(std::move(r));
    }
    // The lookup above found no entry, so this inserts one and `first->second` is the vector just
    // moved in.
    return &made.emplace(name, std::move(layers)).first->second;
}

}  // namespace

// Looks in the table alone and parses nothing, so true means that the name is listed, not that its
// SVG is valid.
bool has(const std::string& name) { return drawings().count(name) > 0; }

// The names come out in the map's sorted order, not in the order of the table above.
std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& [name, svg] : drawings()) out.push_back(name);
    return out;
}

// Returns a square picture `side` points wide with `ratio` pixels to the point. The layers are
// combined by coverage first and coloured once at the end. An unknown name, or a drawing that does
// not parse, gives a fully transparent picture of the same size, so a caller that needs to tell
// the difference for a name asks `has` first.
QImage image(const std::string& name, double side, const QColor& colour, double ratio) {
    // A side of 10 at a ratio of 2 gives 20 pixels; 10.5 at 1.5 gives 15.75, rounded up to 16 so
    // that the last part of a pixel has somewhere to go. The floor of 1 matters for a side of zero
    // or less, because a painter cannot work on an image without pixels.
    const int px = std::max(1, static_cast<int>(std::ceil(side * ratio)));
    QImage out(px, px, QImage::Format_ARGB32_Premultiplied);
    // A new `QImage` holds undefined memory, so it has to be cleared before anything is blended
    // into it.
    out.fill(Qt::transparent);
    // Has to be set before the painter opens on the image: from then on coordinates are in points,
    // which is why the rectangles below use `side` and not `px`.
    out.setDevicePixelRatio(ratio);
    const auto* layers = renderers(name);
    if (!layers) return out;
    // `at` cannot throw here, since `renderers` returns layers only for names it found in the same
    // table.
    const auto& drawing = drawings().at(name);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    for (size_t i = 0; i < layers->size(); ++i) {
        // Each layer is drawn alone first: a cut must erase with its own coverage, not add to it.
        QImage layer(px, px, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        layer.setDevicePixelRatio(ratio);
        {
            // The inner block ends this painter before the layer is read below, so that its
            // drawing is finished and the image is no longer being painted on.
            QPainter lp(&layer);
            lp.setRenderHint(QPainter::Antialiasing);
            (*layers)[i]->render(&lp, QRectF(0, 0, side, side));
        }
        // DestinationOut multiplies what is there by one minus the layer's alpha. In
        // "checkmark.circle.fill" the disc leaves alpha 1; the middle of the tick, also 1, brings
        // it to 0, and an edge pixel of the tick with alpha 0.25 leaves 0.75, so the hole has
        // smooth edges.
        p.setCompositionMode(drawing[i].cut ? QPainter::CompositionMode_DestinationOut
                                            : QPainter::CompositionMode_SourceOver);
        p.drawImage(QRectF(0, 0, side, side), layer);
    }
    // SourceIn keeps the alpha drawn so far and takes the colour from the fill, so the black
    // disappears. The tint's own alpha counts too: a colour at 0.5 over a pixel covered by 0.5
    // ends at 0.25. This has to follow the last layer, since ink added afterwards would stay
    // black.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(0, 0, side, side), colour);
    return out;
}

// Draws the symbol as a square in the middle of `rect`, as large as the shorter side allows, so a
// wide or tall rectangle does not stretch it.
void paint(QPainter& painter, const std::string& name, const QRectF& rect, const QColor& colour) {
    // An unknown name or a rectangle without area draws nothing and leaves the painter untouched.
    if (!has(name) || rect.isEmpty()) return;
    // Pixels per point of whatever is being painted on, taken as 1 if the painter has no device
    // and not allowed below 1.
    const double ratio = std::max(1.0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    // Whole device pixels, so the drawing is placed without resampling (which would blur it).
    const double side = std::max(1.0, std::round(std::min(rect.width(), rect.height()) * ratio)) / ratio;
    const QImage drawn = image(name, side, colour, ratio);
    // Centring alone can land between pixels: with the centre at x = 20, a side of 10.5 and a
    // ratio of 2, the left edge would be at 14.75, or pixel 29.5. Rounding moves it to pixel 30,
    // which is 15 points. This lines up with the device as long as the painter itself is not
    // scaled or shifted by part of a pixel.
    const QPointF corner(std::round((rect.center().x() - side / 2) * ratio) / ratio,
                         std::round((rect.center().y() - side / 2) * ratio) / ratio);
    const QRectF target(corner, QSizeF(side, side));
    // The hint set below would otherwise stay on for whatever the caller paints next.
    painter.save();
    // Makes a difference when the painter carries a transform and the picture has to be resampled
    // after all.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, drawn);
    painter.restore();
}

// Needs a running `QGuiApplication`, because it goes through `QPixmap`. An unknown name gives an
// icon with a blank picture, not a null icon, so `isNull` does not reveal a wrong name. The colour
// is fixed in the pixels, so a change of palette calls for a new icon. No ratio is passed, so the
// picture has the default one of `image`.
QIcon icon(const std::string& name, double side, const QColor& colour) {
    return QIcon(QPixmap::fromImage(image(name, side, colour)));
}

}  // namespace quindle::ui::Symbols
