#include "ui/fenster/fenster.h"

#include <QApplication>
#include <QEvent>
#include <QMargins>
#include <QMessageBox>
#include <QShowEvent>
#include <QVariant>
#include <QWindow>

#include "common/konvert.h"
#include "platform/fensterrahmen/fensterrahmen.h"

namespace quva {

namespace {

// The window that raised a modal window, kept on the modal window itself,
// and whether it was minimised then.
constexpr char oeffner_eigenschaft[] = "quva_oeffner";
constexpr char oeffner_minimiert_eigenschaft[] = "quva_oeffner_minimiert";

bool hat_rahmen(const QWidget* w) { return w->frameGeometry() != w->geometry(); }

constexpr char aussenhoehe_name[] = "quva_aussenhoehe";

QMargins rahmen(const QWidget* w) {
  const QRect innen = w->geometry();
  const QRect aussen = w->frameGeometry();
  return {innen.left() - aussen.left(), innen.top() - aussen.top(),
          aussen.right() - innen.right(), aussen.bottom() - innen.bottom()};
}

// The frame of a window that the window manager has framed, else the frame
// the window manager says it will draw, else that of another framed window of
// the program; none when nothing is known.
QMargins vermuteter_rahmen(const QWidget* w, const QWidget* o) {
  if (w->windowFlags().testFlag(Qt::FramelessWindowHint)) return {};
  if (hat_rahmen(w)) return rahmen(w);
  // Only a window that has its native window can be asked about; creating
  // it here would change how Qt places it (see fenster_zentrieren).
  if (const auto r = fensterrahmen_erfragen(w->windowHandle())) return *r;
  if (o && o->window() != w && o->window()->isVisible() && hat_rahmen(o->window())) {
    return rahmen(o->window());
  }
  for (const QWidget* t : QApplication::topLevelWidgets()) {
    if (t != w && t->isVisible() && !t->isMinimized() && hat_rahmen(t)) return rahmen(t);
  }
  return {};
}

}  // namespace

void fenster_zentrieren(QWidget* w, const QWidget* o) {
  const QMargins m = vermuteter_rahmen(w, o);
  const QRect wg = w->geometry().marginsAdded(m);
  const QWidget* ow = o->window();
  const QRect og = ow->geometry().marginsAdded(vermuteter_rahmen(ow, nullptr));
  t_rechteck r{wg.x(), wg.y(), wg.width(), wg.height()};
  CenterForm(r, t_rechteck{og.x(), og.y(), og.width(), og.height()});
  // For a window, move() places the outer frame's corner, except for one
  // whose native window exists but has no frame yet (it is being shown):
  // that one Qt places by its client area.
  if (w->testAttribute(Qt::WA_WState_Created) && !hat_rahmen(w)) {
    w->move(r.Left + m.left(), r.Top + m.top());
  } else {
    w->move(r.Left, r.Top);
  }
}

namespace {

// A message box that centres itself over its parent's window by the outer
// frames once it knows its size, which it works out only when shown: Qt's
// own placement goes by a frame that it may not know yet.
class ZentrierteBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* e) override {
    QMessageBox::showEvent(e);
    if (!e->spontaneous() && parentWidget()) fenster_zentrieren(this, parentWidget());
  }
};

}  // namespace

void fehler_zeigen(QWidget* oeffner, const QString& titel, const QString& text) {
  ZentrierteBox box(QMessageBox::Critical, titel, text, QMessageBox::Ok, oeffner);
  box.exec();
}

namespace {

// Holds a window at its outer height while its frame is still to come: once
// the window manager has framed it (it reports the frame with the move or
// resize that comes of framing), the client height is set from the real
// frame.
class Aussenhoehe final : public QObject {
 public:
  Aussenhoehe(QWidget* w, int hoehe) : QObject(w), hoehe_(hoehe) {
    setObjectName(QString::fromLatin1(aussenhoehe_name));
    w->installEventFilter(this);
  }
  void hoehe_setzen(int hoehe) { hoehe_ = hoehe; }

 protected:
  bool eventFilter(QObject* objekt, QEvent* e) override {
    const auto typ = e->type();
    if (typ != QEvent::Move && typ != QEvent::Resize && typ != QEvent::Show) return false;
    auto* w = static_cast<QWidget*>(objekt);
    if (!w->isVisible() || !hat_rahmen(w)) return false;
    const int innen = hoehe_ - (w->frameGeometry().height() - w->geometry().height());
    if (innen != w->height()) w->setFixedHeight(innen);
    w->removeEventFilter(this);
    setObjectName(QString());
    deleteLater();
    return false;
  }

 private:
  int hoehe_;
};

}  // namespace

void aussenhoehe_setzen(QWidget* w, int hoehe, const QWidget* o) {
  const bool bekannt = w->isVisible() && hat_rahmen(w);
  const QMargins r = vermuteter_rahmen(w, o);
  w->setFixedHeight(hoehe - r.top() - r.bottom());
  QObject* alt =
      w->findChild<QObject*>(QString::fromLatin1(aussenhoehe_name), Qt::FindDirectChildrenOnly);
  auto* nachfuehrung = static_cast<Aussenhoehe*>(alt);
  if (bekannt) {
    delete nachfuehrung;
  } else if (nachfuehrung) {
    nachfuehrung->hoehe_setzen(hoehe);
  } else {
    new Aussenhoehe(w, hoehe);
  }
}

namespace {

// Watches a window for its first exposure and runs the action once.
class Erscheinen final : public QObject {
 public:
  Erscheinen(QWidget* w, std::function<void()> aktion, int spaetestens_ms)
      : QObject(w), aktion_(std::move(aktion)) {
    w->windowHandle()->installEventFilter(this);
    QTimer::singleShot(spaetestens_ms, this, [this] { ausfuehren(); });
  }

 protected:
  bool eventFilter(QObject* objekt, QEvent* e) override {
    if (e->type() == QEvent::Expose && static_cast<QWindow*>(objekt)->isExposed()) {
      // After the exposure has been handled, so the window is painted first.
      QTimer::singleShot(0, this, [this] { ausfuehren(); });
    }
    return false;
  }

 private:
  void ausfuehren() {
    if (!aktion_) return;
    auto aktion = std::move(aktion_);
    aktion_ = nullptr;
    deleteLater();
    aktion();
  }
  std::function<void()> aktion_;
};

}  // namespace

void nach_dem_erscheinen(QWidget* w, std::function<void()> aktion, int spaetestens_ms) {
  w->winId();
  if (w->windowHandle()->isExposed()) {
    QTimer::singleShot(0, w, std::move(aktion));
    return;
  }
  new Erscheinen(w, std::move(aktion), spaetestens_ms);
}

bool ist_modal(const QWindow* fenster) {
  return fenster && fenster->modality() != Qt::NonModal;
}

bool ist_fenster(const QWindow* fenster) {
  return fenster && fenster->type() != Qt::Popup && fenster->type() != Qt::ToolTip;
}

FokusRueckgabe::FokusRueckgabe(QObject* parent) : QObject(parent) {
  qApp->installEventFilter(this);
  frist_.setSingleShot(true);
  frist_.setInterval(frist_ms);
  connect(&frist_, &QTimer::timeout, this, &FokusRueckgabe::aufgeben);
  connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* fenster) {
    if (!ziel_ || !fenster || fenster == ziel_->windowHandle()) return;
    if (ist_modal(fenster)) {
      // The next box is up and will hand the focus back itself.
      aufgeben();
    } else if (ist_fenster(fenster)) {
      // The window manager's choice, unless a click of the user's follows:
      // then on to the opener.
      QTimer::singleShot(nachfrage_ms, this, [this] {
        const QWindow* jetzt = QGuiApplication::focusWindow();
        if (!ziel_ || !jetzt || jetzt == ziel_->windowHandle() || ist_modal(jetzt)) return;
        ziel_->raise();
        ziel_->activateWindow();
      });
    }
  });
}

void FokusRueckgabe::aufgeben() {
  frist_.stop();
  ziel_ = nullptr;
}

FokusRueckgabe::~FokusRueckgabe() { qApp->removeEventFilter(this); }

bool FokusRueckgabe::eventFilter(QObject* objekt, QEvent* e) {
  const auto typ = e->type();
  if (typ == QEvent::MouseButtonPress || typ == QEvent::KeyPress) {
    // The user acts: where the focus goes now is the user's choice.
    if (ziel_) aufgeben();
    return false;
  }
  if ((typ != QEvent::Show && typ != QEvent::Hide) || !objekt->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(objekt);
  if (!w->isWindow() || !w->isModal() || e->spontaneous()) return false;
  if (typ == QEvent::Show) {
    // The window that raised it: its parent's window, else the one that had
    // the focus when it came up.
    QWidget* oeffner =
        w->parentWidget() ? w->parentWidget()->window() : QApplication::activeWindow();
    w->setProperty(oeffner_eigenschaft, QVariant::fromValue(QPointer<QWidget>(oeffner)));
    w->setProperty(oeffner_minimiert_eigenschaft, oeffner && oeffner->isMinimized());
    aufgeben();
  } else {
    const auto oeffner = w->property(oeffner_eigenschaft).value<QPointer<QWidget>>();
    if (oeffner && oeffner != w && oeffner->isVisible() && oeffner->isMinimized() &&
        !w->property(oeffner_minimiert_eigenschaft).toBool()) {
      // Minimised with the modal window, not by the user: back as it was.
      oeffner->setWindowState(oeffner->windowState() & ~Qt::WindowMinimized);
    }
    // Only a window that had the focus hands it on; a box that closes by
    // itself while the user works in another program leaves the focus there.
    const QWindow* fokus = QGuiApplication::focusWindow();
    if (oeffner && oeffner != w && oeffner->isVisible() && fokus && fokus == w->windowHandle()) {
      ziel_ = oeffner;
      frist_.start();
      oeffner->raise();
      oeffner->activateWindow();
    }
  }
  return false;
}

}  // namespace quva
