#pragma once
// Placement and focus rules that every window of the program follows.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QWindow;

namespace quva {

// Moves w so that its outer frame is centred over that of o. Before a
// window's first showing an X11 window manager has not framed it yet and Qt
// knows only its client area; the window then gets the frame margins of o's
// window, which the same window manager draws around it, so it lands where
// it belongs without moving once it is up.
void fenster_zentrieren(QWidget* w, const QWidget* o);

// The toolkit's error box over the window of `oeffner`, centred on it by the
// outer frames (also at a window's first showing, when Qt itself would place
// the box by a frame it does not know yet).
void fehler_zeigen(QWidget* oeffner, const QString& titel, const QString& text);

// Gives w the outer height `hoehe` (frame included) at a fixed size. Before a
// window's first showing its frame is not known yet; the window then takes
// the frame height of another framed window of the program (o's window
// first), which the same window manager draws around it, so it appears at
// its height. Where no framed window is there to go by (the program's first
// window), or the frame turns out different, the height is set right once
// the window manager has framed it.
void aussenhoehe_setzen(QWidget* w, int hoehe, const QWidget* o = nullptr);

// Runs `aktion` once, as soon as w's window is on screen (exposed: the
// window manager has placed it), or after `spaetestens_ms` if it never gets
// there (a window manager that starts it minimised). What the action shows,
// a message box say, then appears over w and not where w stood before the
// window manager placed it. Call it when w is shown.
void nach_dem_erscheinen(QWidget* w, std::function<void()> aktion, int spaetestens_ms = 500);

// A window that the program puts in front of one of its own and that holds
// the user until it is closed: a message box, a modal dialog.
bool ist_modal(const QWindow* fenster);

// A window of its own for the user, not a pop-up (a menu, a list of a combo
// box) or a tool tip: where the focus lands on it, the user has changed
// windows.
bool ist_fenster(const QWindow* fenster);

// Hands the focus back to the window that raised a modal window (a message
// box, the info or the programmer window) once that one closes. It also
// leaves that window as the user had it: a window manager that minimises a
// modal window's opener with it (openbox does) would otherwise leave the
// opener minimised when the modal window closes by itself meanwhile. Which window
// gets the focus after a box is up to the window manager: openbox gives it to
// the program's main window rather than to a tool window such as the
// diagram, which the main window would take for the user coming back to it.
// One instance watches the whole application while it lives.
class FokusRueckgabe final : public QObject {
 public:
  explicit FokusRueckgabe(QObject* parent = nullptr);
  ~FokusRueckgabe() override;

  // A modal window has closed and the focus is on its way back to the
  // window that raised it: where it lands meanwhile is not the user's doing.
  bool unterwegs() const { return !ziel_.isNull(); }

  // How long after a modal window has closed a focus change without user
  // input is still the window manager's doing. openbox may hand the focus
  // to its own choice after the opener has got it back.
  static constexpr int frist_ms = 1500;
  // The window system may report the focus on a clicked window before the
  // click itself: a focus change is looked at again after this long, when a
  // click of the user's has arrived and ended the hand-over.
  static constexpr int nachfrage_ms = 60;

 protected:
  bool eventFilter(QObject* objekt, QEvent* e) override;

 private:
  void aufgeben();

  QPointer<QWidget> ziel_;
  QTimer frist_;
};

}  // namespace quva
