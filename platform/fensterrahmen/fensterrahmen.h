#pragma once
// The frame that the window manager will draw around a window, known before
// the window is first shown. Until a window manager has framed a window, Qt
// knows only its client area; a window that must have a given outer size on
// its first showing needs the frame beforehand.

#include <QMargins>
#include <optional>

class QWindow;

namespace quva {

// Asks the window manager for the frame it will draw around `fenster` (X11:
// the EWMH request _NET_REQUEST_FRAME_EXTENTS, answered by setting
// _NET_FRAME_EXTENTS on the window) and waits up to `wartezeit_ms` for the
// answer. Creates the native window when needed. Nothing when the platform
// is not X11, the window manager does not offer the request or does not
// answer in time.
std::optional<QMargins> fensterrahmen_erfragen(QWindow* fenster, int wartezeit_ms = 200);

}  // namespace quva
