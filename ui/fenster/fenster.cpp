#include "ui/fenster/fenster.h"

#include <QApplication>
#include <QEvent>
#include <QMargins>
#include <QVariant>
#include <QWindow>

#include "common/konvert.h"

namespace quva {

namespace {

// The window that raised a modal window, kept on the modal window itself.
constexpr char oeffner_eigenschaft[] = "quva_oeffner";

QMargins rahmen(const QWidget* w) {
  const QRect innen = w->geometry();
  const QRect aussen = w->frameGeometry();
  return {innen.left() - aussen.left(), innen.top() - aussen.top(),
          aussen.right() - innen.right(), aussen.bottom() - innen.bottom()};
}

}  // namespace

void fenster_zentrieren(QWidget* w, const QWidget* o) {
  QRect wg = w->frameGeometry();
  const bool gerahmt = !w->windowFlags().testFlag(Qt::FramelessWindowHint);
  if (gerahmt && wg == w->geometry()) wg = wg.marginsAdded(rahmen(o->window()));
  const QRect og = o->frameGeometry();
  t_rechteck r{wg.x(), wg.y(), wg.width(), wg.height()};
  CenterForm(r, t_rechteck{og.x(), og.y(), og.width(), og.height()});
  // For a window, move() places the outer frame's corner.
  w->move(r.Left, r.Top);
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
    aufgeben();
  } else {
    const auto oeffner = w->property(oeffner_eigenschaft).value<QPointer<QWidget>>();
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
