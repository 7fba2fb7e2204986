/*
 * On X11 builds, learns the frame the window manager draws around a Qt window. It first reads
 * _NET_FRAME_EXTENTS from the window itself. If that is absent, and the window manager lists
 * _NET_REQUEST_FRAME_EXTENTS in _NET_SUPPORTED on the root window, it sends that request to the
 * root and polls the property every 2 ms until the deadline. Every xcb reply is held in Antwort
 * and freed with free(). Builds without QUVA_XCB always give nothing.
 */
#include "platform/fensterrahmen/fensterrahmen.h"

#include <QGuiApplication>
#include <QWindow>

#if QUVA_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#endif

namespace quva {

#if QUVA_XCB

namespace {

struct Frei {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Antwort = std::unique_ptr<T, Frei>;

// only_if_exists is 0, so a missing atom is made; XCB_ATOM_NONE comes back only when the server
// sends no reply.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  Antwort<xcb_intern_atom_reply_t> a(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return a ? a->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window manager names the requests it serves in _NET_SUPPORTED.
bool angeboten(xcb_connection_t* c, xcb_window_t wurzel, xcb_atom_t gesucht) {
  const xcb_atom_t unterstuetzt = atom(c, "_NET_SUPPORTED");
  Antwort<xcb_get_property_reply_t> p(xcb_get_property_reply(
      c, xcb_get_property(c, 0, wurzel, unterstuetzt, XCB_ATOM_ATOM, 0, 1024), nullptr));
  if (!p || p->format != 32) return false;
  const auto* atome = static_cast<const xcb_atom_t*>(xcb_get_property_value(p.get()));
  // The length is in bytes, so dividing by 4 gives the count of 32-bit atoms; at most 1024 of them
  // are fetched.
  const int n = xcb_get_property_value_length(p.get()) / 4;
  for (int i = 0; i < n; ++i) {
    if (atome[i] == gesucht) return true;
  }
  return false;
}

std::optional<QMargins> rahmen_lesen(xcb_connection_t* c, xcb_window_t w, xcb_atom_t ausmass) {
  Antwort<xcb_get_property_reply_t> p(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, ausmass, XCB_ATOM_CARDINAL, 0, 4), nullptr));
  // Exactly four 32-bit values (16 bytes) count as an answer; anything else means no frame is
  // known yet.
  if (!p || p->format != 32 || xcb_get_property_value_length(p.get()) != 16) return std::nullopt;
  // The property holds left, right, top, bottom, but QMargins takes left, top, right, bottom, so
  // extents 2, 2, 30, 4 give QMargins(2, 30, 2, 4).
  const auto* r = static_cast<const uint32_t*>(xcb_get_property_value(p.get()));
  // left, right, top, bottom
  return QMargins(static_cast<int>(r[0]), static_cast<int>(r[2]), static_cast<int>(r[1]),
                  static_cast<int>(r[3]));
}

}  // namespace

std::optional<QMargins> fensterrahmen_erfragen(QWindow* fenster, int wartezeit_ms) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!fenster || !x11 || !x11->connection()) return std::nullopt;
  xcb_connection_t* c = x11->connection();
  const auto w = static_cast<xcb_window_t>(fenster->winId());
  Antwort<xcb_query_tree_reply_t> baum(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
  if (!baum) return std::nullopt;
  const xcb_atom_t ausmass = atom(c, "_NET_FRAME_EXTENTS");
  // A window that is already framed needs no request.
  if (auto r = rahmen_lesen(c, w, ausmass)) return r;
  const xcb_atom_t anfrage = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  if (anfrage == XCB_ATOM_NONE || !angeboten(c, baum->root, anfrage)) return std::nullopt;

  xcb_client_message_event_t ereignis{};
  ereignis.response_type = XCB_CLIENT_MESSAGE;
  ereignis.format = 32;
  ereignis.window = w;
  ereignis.type = anfrage;
  xcb_send_event(c, 0, baum->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ereignis));
  xcb_flush(c);
  // The answer is a property on the window; Qt's own event reading takes the
  // notification, so the property is looked at a few times instead.
  const auto ende = std::chrono::steady_clock::now() + std::chrono::milliseconds(wartezeit_ms);
  // The property is read at least once after the request, even when wartezeit_ms is 0.
  while (true) {
    if (auto r = rahmen_lesen(c, w, ausmass)) return r;
    if (std::chrono::steady_clock::now() >= ende) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

#else

std::optional<QMargins> fensterrahmen_erfragen(QWindow*, int) { return std::nullopt; }

#endif

}  // namespace quva
