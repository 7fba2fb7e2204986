#pragma once
// The test window of the test station. It is created hidden at program start
// and lives until the program ends; closing it (by "Beenden" or the close
// box) only hides it and lets the polling cycle run again, opening it pauses
// the cycle. Its 24 test buttons switch the detector's relays and LEDs one by
// one; five tables show what the detector reports back, and the hooks keep
// refreshing them while the window is hidden. "Programmieren" flashes a
// detector and gives it the next serial number of this station.

#include <QPointF>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/hid_link.h"
#include "device/quva_usb.h"
#include "teststation/pruefstation.h"

namespace Ui {
class TFormPruefen;
}

namespace quva {

class TMemo;

class TFormPruefen : public QWidget, private ZeilenSink {
  Q_OBJECT

 public:
  explicit TFormPruefen(QWidget* parent = nullptr);
  ~TFormPruefen() override;

  // The link the test and query buttons send on (set by the main window,
  // which owns it; null: the buttons send nothing).
  void link_setzen(HidLink* link) { link_ = link; }

  // Appends one finished line to the message memo (the numbered protocol
  // messages of the expert program).
  void meldung_anhaengen(const std::string& zeile);

  // Table refreshes from the hooks cb_portstatus, cb_analogwerte and the
  // test-window part of cb_status.
  void portstatus_anzeigen(const t_tele_portstatus& portstatus);
  void analogwerte_anzeigen(const t_tele_analogwerte& analogwerte);
  void status_anzeigen(const t_tele_status& status);

  // The test command a button stands for: the two characters after the first
  // "_" of its object name, read as a decimal number ("ButtonPruef_05" -> 5).
  // Nothing for a name that carries no such number.
  static std::optional<uint8_t> pruefauswahl(const QString& objektname);

  // The station's settings file; empty (the default) stands for the file
  // beside the program (ini_dateiname). Tests point it elsewhere.
  void ini_datei_setzen(const std::string& datei) { ini_datei_ = datei; }
  std::string ini_datei() const;

  // Reports a failure that ends a handler (a settings file that cannot be
  // read or written, an unreadable hex file): by default a modal error box.
  // Tests replace it.
  using fehler_melden_t = std::function<void(const QString& text)>;
  void fehler_melden_setzen(fehler_melden_t melden) { fehler_melden_ = std::move(melden); }

  TMemo* MemoDebug = nullptr;

 public Q_SLOTS:
  void ButtonPruefClick(QObject* sender);
  void ButtonAbfStatusClick();
  void ButtonAbfPortstatusClick();
  void ButtonAbfAnalogClick();
  void ButtonProgrammierenClick();
  void ButtonBeendenClick();
  // The user clicked into the window while it was not active.
  void FormMouseActivate();

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* objekt, QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  // FormClose: the window closes (close box or "Beenden"): polling resumes.
  void closeEvent(QCloseEvent* e) override;

 private:
  void fehler(const QString& text);
  // pruef_meldung: a line of the programming sequence, without a number.
  void zeile_anhaengen(const std::string& zeile) override;

  std::unique_ptr<Ui::TFormPruefen> ui_;
  HidLink* link_ = nullptr;
  std::string ini_datei_;
  fehler_melden_t fehler_melden_;
  // Whether a click has reached the window since its last activation, and
  // whether one reached it while it was inactive (the window system may
  // deliver the activation that a click causes before or after the click).
  bool klick_seit_aktivierung_ = true;
  bool inaktiv_geklickt_ = false;
  // Time and place of the click last seen, to take it once on its way up to
  // the parents.
  quint64 letzter_klick_zeit_ = 0;
  QPointF letzter_klick_ort_{-1, -1};
};

}  // namespace quva
