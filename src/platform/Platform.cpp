// Anchor for the platform library, so it links even before any stand-in is added.
namespace quindle::platform {
int libraryAnchor() { return 0; }
}
