#pragma once
// The programmer window. Its log receives every line of the bootloader
// engine, two bars show programming and comparing, and two button panels
// (expert mode only) issue single bootloader commands and the runs.
//
// The opener loads the firmware into the programmer record, opens the serial
// port, sets the option-byte fields, `controller` and `usermodus`, then shows
// the window modally and reads `stm32.fehlercode` afterwards:
//
//   TFormSTM32Prog f(opener);
//   fenster_zentrieren(&f, opener);
//   f.exec();
//
// usermodus 0 (automatic): once the window is up and active, the whole
// program-and-verify run starts; the window closes itself 1 s after success,
// 3 s after a failure. Closed before its run has started, it leaves
// err_kein_ack: nothing was flashed. usermodus 1 (expert): the operator drives
// the buttons. Each showing is activated once; restoring the minimised
// window or coming back to it is no new showing.
//
// Every way out (close box, Escape, "Beenden", the self-close) passes the one
// close query: it logs "CanClose wird aufgerufen.", saves the log to
// "progstatus.txt" and refuses while a run is busy (prog_aktiv).

#include <QDialog>
#include <QElapsedTimer>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "programmer/stm32prog.h"

class QTimer;

namespace Ui {
class TFormSTM32Prog;
}

namespace quva {

// The version text of the programmer (caption and banner).
inline constexpr char stm32prog_version[] = "STM32PROG (kx) 07.09.2012";

// Name of the saved log, in the current working directory.
inline constexpr char progstatus_datei[] = "progstatus.txt";

// Writes the lines to `datei`, each followed by CR LF, in the 8-bit code page
// of the log files (Latin-1; other characters become '?'), no byte-order
// mark. The old file is replaced only by a complete new one. False (with the
// reason in `fehler`) when the file cannot be written.
bool log_speichern(const QStringList& zeilen, const QString& datei, QString* fehler = nullptr);

// A duration as hours, minutes and seconds with the separators of the
// locale's long time format ("00:01:07" in German, "00.01.07" in Finnish);
// no time-zone name, no AM/PM. Hours are not wrapped at 24.
QString dauer_text(qint64 millisekunden, const QLocale& locale = QLocale());

class TFormSTM32Prog : public QDialog {
  Q_OBJECT

 public:
  explicit TFormSTM32Prog(QWidget* parent = nullptr);
  ~TFormSTM32Prog() override;

  // True while a run of the window (program, verify, erase) is busy; closing
  // is refused meanwhile.
  bool prog_aktiv = false;

  // Appends one line to the log.
  void status_ausgeben(const std::string& text);
  // The log as it stands.
  QStringList log_zeilen() const;

  // The program-and-verify run with its result line; arms the self-close
  // delay (1000 ms or 3000 ms) and leaves the code in stm32.fehlercode.
  int flash_programmieren();

  // Handlers (also callable directly by tests).
  void FormActivate();
  bool FormCloseQuery();
  void TimerCloseTimer();

  QTimer* TimerClose = nullptr;

 public Q_SLOTS:
  void ButtonBeendenClick();
  void ButtonHexLesenClick();
  void ButtonProgrammierenClick();
  void ButtonVerifyClick();
  void ButtonEraseAllClick();

  void ButtonBootloaderInitClick();
  void ButtonGetCommandsClick();
  void ButtonGetIDClick();
  void ButtonReadMemoryClick();
  void ButtonWriteMemoryClick();
  void ButtonEraseMemoryClick();
  void ButtonExtendedEraseMemoryClick();
  void ButtonWriteProtectClick();
  void ButtonWriteUnprotectClick();
  void ButtonReadoutProtectClick();
  void ButtonReadoutUnprotectClick();
  void ButtonReadOptionbytesClick();
  void ButtonWriteOptionbytesClick();
  void ButtonGoCommandClick();

  void EditStartadresseChange();
  void EditAnzahlChange();

 public:
  void reject() override;

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* objekt, QEvent* e) override;

 private:
  class Balken;
  class Sperre;

  void log_sichern();
  // Panels and outer height of the mode in stm32.usermodus.
  void modus_einrichten();
  void aktivierung_einplanen();
  uint32_t startadresse() const;
  int anzahl() const;
  void block_ausgeben(const uint8_t* daten);
  void einfacher_befehl(const char* erste, int (*befehl)(), const char* fehler, const char* erfolg);

  std::unique_ptr<Ui::TFormSTM32Prog> ui_;
  std::unique_ptr<Balken> balken_prog_;
  std::unique_ptr<Balken> balken_verify_;
  // Activation of this showing still to come (set on show, cleared when run).
  bool aktivierung_offen_ = false;
  // The close event is passing the query; reject() may now close for real.
  bool schliessen_laeuft_ = false;
  // A bootloader operation runs; the command buttons are disabled meanwhile.
  bool befehl_laeuft_ = false;
};

}  // namespace quva
