#include "ui/stm32prog/frm_stm32prog.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTextBlock>
#include <QTimer>
#include <array>
#include <vector>

#include "common/konvert.h"
#include "programmer/rs232.h"
#include "ui/fenster/fenster.h"
#include "ui/stm32prog/hexfeld.h"
#include "ui/stm32prog/ui_frm_stm32prog.h"

namespace quva {

namespace {

const std::string sterne(52, '*');

// Outer heights of the window: automatic mode shows the log and the bars
// only, expert mode the two button panels as well.
constexpr int hoehe_automatik = 350;
constexpr int hoehe_experte = 520;

// Longest texts of the two entry fields.
constexpr int laenge_startadresse = 8;
constexpr int laenge_anzahl = 2;

// What a window in automatic mode leaves in `fehlercode` when it closes
// before its run has started: the device has acknowledged nothing.
constexpr int err_nicht_gestartet = err_kein_ack;

// Time after showing by which the activation runs even if the window system
// never made the window active (focus-stealing prevention).
constexpr int aktivierung_spaetestens_ms = 500;

QFont courier(int pixel) {
  QFont f(QStringLiteral("Courier New"));
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  f.setPixelSize(pixel);
  return f;
}

// The separators that the locale's long time format puts between hours and
// minutes and between minutes and seconds. Quoted literals count as text;
// every other field (AM/PM, time zone, milliseconds) is dropped.
struct Trenner {
  QString hm = QStringLiteral(":");
  QString ms = QStringLiteral(":");
};

Trenner trenner_lesen(const QString& format) {
  struct Stueck {
    QChar feld;  // 0 for literal text
    QString text;
  };
  std::vector<Stueck> stuecke;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i];
    if (c == u'\'') {
      QString literal;
      ++i;
      while (i < format.size()) {
        if (format[i] == u'\'') {
          if (i + 1 < format.size() && format[i + 1] == u'\'') {
            literal += u'\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal += format[i++];
      }
      stuecke.push_back({QChar(), literal});
    } else if (c.isLetter()) {
      qsizetype j = i;
      while (j < format.size() && format[j] == c) ++j;
      stuecke.push_back({c, format.mid(i, j - i)});
      i = j;
    } else {
      stuecke.push_back({QChar(), QString(c)});
      ++i;
    }
  }
  auto finde = [&](std::size_t ab, std::initializer_list<char16_t> felder) -> std::size_t {
    for (std::size_t k = ab; k < stuecke.size(); ++k) {
      for (char16_t f : felder) {
        if (stuecke[k].feld == QChar(f)) return k;
      }
    }
    return stuecke.size();
  };
  auto zwischen = [&](std::size_t von, std::size_t bis) {
    QString t;
    for (std::size_t k = von + 1; k < bis; ++k) {
      if (stuecke[k].feld.isNull()) t += stuecke[k].text;
    }
    return t;
  };
  Trenner t;
  const std::size_t h = finde(0, {u'h', u'H'});
  const std::size_t m = finde(h == stuecke.size() ? 0 : h, {u'm'});
  const std::size_t s = finde(m == stuecke.size() ? 0 : m, {u's'});
  if (h < m && m < stuecke.size()) {
    const QString x = zwischen(h, m);
    if (!x.isEmpty()) t.hm = x;
  }
  if (m < s && s < stuecke.size()) {
    const QString x = zwischen(m, s);
    if (!x.isEmpty()) t.ms = x;
  }
  return t;
}

QString zweistellig(qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

}  // namespace

bool log_speichern(const QStringList& zeilen, const QString& datei, QString* fehler) {
  std::string inhalt;
  for (const QString& z : zeilen) {
    inhalt += utf8_nach_latin1(z.toStdString());
    inhalt += "\r\n";
  }
  // Written beside the old file and renamed over it once complete: a crash or
  // a full disk leaves the last good log in place.
  QSaveFile f(datei);
  const bool ok = f.open(QIODevice::WriteOnly) &&
                  f.write(inhalt.data(), static_cast<qint64>(inhalt.size())) ==
                      static_cast<qint64>(inhalt.size()) &&
                  f.commit();
  if (!ok && fehler) *fehler = f.errorString();
  return ok;
}

QString dauer_text(qint64 millisekunden, const QLocale& locale) {
  const Trenner t = trenner_lesen(locale.timeFormat(QLocale::LongFormat));
  const qint64 sekunden = std::max<qint64>(0, millisekunden) / 1000;
  return zweistellig(sekunden / 3600) + t.hm + zweistellig(sekunden / 60 % 60) + t.ms +
         zweistellig(sekunden % 60);
}

// A progress bar as the runs drive it. QProgressBar repaints at once on a
// visible change, and a run moves its bar once a block, between an answer
// of the device and the next command: a new position goes to the bar with
// the next pending events instead, which the serial waits run while the
// device is busy. Positions that come without events between them (blocks
// skipped, or a port that never waits) go to the bar every 32nd time.
class TFormSTM32Prog::Balken final : public ProgressSink {
 public:
  explicit Balken(QProgressBar* bar) : bar_(bar) {
    // A timer rather than a posted call, which wakes the event loop with a
    // system call each time.
    zeigen_.setSingleShot(true);
    zeigen_.setInterval(0);
    QObject::connect(&zeigen_, &QTimer::timeout, bar_, [this] {
      ohne_ereignisse_ = 0;
      bar_->setValue(position_);
    });
  }
  void fortschritt_setzen(int minimum, int maximum, int position) override {
    zeigen_.stop();
    ohne_ereignisse_ = 0;
    bar_->setMinimum(minimum);
    bar_->setMaximum(maximum);
    bar_->setValue(position);
  }
  void position_setzen(int position) override {
    position_ = position;
    if (++ohne_ereignisse_ >= 32) {
      zeigen_.stop();
      ohne_ereignisse_ = 0;
      bar_->setValue(position);
    } else if (!zeigen_.isActive()) {
      zeigen_.start();
    }
  }

 private:
  QProgressBar* bar_;
  QTimer zeigen_;  // runs while a position waits for the events
  int position_ = 0;
  int ohne_ereignisse_ = 0;  // positions since the events last ran
};

// Keeps the command buttons disabled while one bootloader operation runs: the
// serial layer serves one exchange at a time, and a click handled while the
// operation waits for a byte would start a second exchange in the middle of
// the first. "Beenden" stays usable.
class TFormSTM32Prog::Sperre {
 public:
  explicit Sperre(TFormSTM32Prog& f) : f_(f), vorher_(f.befehl_laeuft_) {
    f_.befehl_laeuft_ = true;
    setzen(false);
  }
  ~Sperre() {
    f_.befehl_laeuft_ = vorher_;
    if (!vorher_) setzen(true);
  }

 private:
  void setzen(bool an) {
    f_.ui_->PanelButtonsExperte2->setEnabled(an);
    for (QPushButton* b : {f_.ui_->ButtonHexLesen, f_.ui_->ButtonEraseAll,
                           f_.ui_->ButtonProgrammieren, f_.ui_->ButtonVerify}) {
      b->setEnabled(an);
    }
  }
  TFormSTM32Prog& f_;
  bool vorher_;
};

namespace {

// The window's log as the engine writes to it.
class LogSenke final : public StatusSink {
 public:
  explicit LogSenke(TFormSTM32Prog& f) : f_(f) {}
  void status_ausgeben(const std::string& zeile) override { f_.status_ausgeben(zeile); }

 private:
  TFormSTM32Prog& f_;
};

}  // namespace

TFormSTM32Prog::TFormSTM32Prog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormSTM32Prog>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("FormSTM32Prog"));
  setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(620, 489);

  ui_->MemoStatus->setFont(courier(13));
  ui_->MemoStatus->setUndoRedoEnabled(false);
  ui_->EditStartadresse->setFont(courier(16));
  ui_->EditAnzahl->setFont(courier(16));
  ui_->EditStartadresse->installEventFilter(this);
  ui_->EditAnzahl->installEventFilter(this);
  // Pasted, dropped and composed text passes the same rule as typed keys.
  ui_->EditStartadresse->setValidator(new HexfeldFilter(ui_->EditStartadresse));
  ui_->EditAnzahl->setValidator(new HexfeldFilter(ui_->EditAnzahl));

  balken_prog_ = std::make_unique<Balken>(ui_->ProgressBarProg);
  balken_verify_ = std::make_unique<Balken>(ui_->ProgressBarVerify);

  TimerClose = new QTimer(this);
  TimerClose->setObjectName(QStringLiteral("TimerClose"));
  connect(TimerClose, &QTimer::timeout, this, &TFormSTM32Prog::TimerCloseTimer);

  const std::array<std::pair<QPushButton*, void (TFormSTM32Prog::*)()>, 19> knoepfe = {{
      {ui_->ButtonBeenden, &TFormSTM32Prog::ButtonBeendenClick},
      {ui_->ButtonHexLesen, &TFormSTM32Prog::ButtonHexLesenClick},
      {ui_->ButtonProgrammieren, &TFormSTM32Prog::ButtonProgrammierenClick},
      {ui_->ButtonVerify, &TFormSTM32Prog::ButtonVerifyClick},
      {ui_->ButtonEraseAll, &TFormSTM32Prog::ButtonEraseAllClick},
      {ui_->ButtonBootloaderInit, &TFormSTM32Prog::ButtonBootloaderInitClick},
      {ui_->ButtonGetCommands, &TFormSTM32Prog::ButtonGetCommandsClick},
      {ui_->ButtonGetID, &TFormSTM32Prog::ButtonGetIDClick},
      {ui_->ButtonReadMemory, &TFormSTM32Prog::ButtonReadMemoryClick},
      {ui_->ButtonWriteMemory, &TFormSTM32Prog::ButtonWriteMemoryClick},
      {ui_->ButtonEraseMemory, &TFormSTM32Prog::ButtonEraseMemoryClick},
      {ui_->ButtonExtendedEraseMemory, &TFormSTM32Prog::ButtonExtendedEraseMemoryClick},
      {ui_->ButtonWriteProtect, &TFormSTM32Prog::ButtonWriteProtectClick},
      {ui_->ButtonWriteUnprotect, &TFormSTM32Prog::ButtonWriteUnprotectClick},
      {ui_->ButtonReadoutProtect, &TFormSTM32Prog::ButtonReadoutProtectClick},
      {ui_->ButtonReadoutUnprotect, &TFormSTM32Prog::ButtonReadoutUnprotectClick},
      {ui_->ButtonReadOptionbytes, &TFormSTM32Prog::ButtonReadOptionbytesClick},
      {ui_->ButtonWriteOptionbytes, &TFormSTM32Prog::ButtonWriteOptionbytesClick},
      {ui_->ButtonGoCommand, &TFormSTM32Prog::ButtonGoCommandClick},
  }};
  for (const auto& [knopf, handler] : knoepfe) {
    connect(knopf, &QPushButton::clicked, this, handler);
  }
  connect(ui_->EditStartadresse, &QLineEdit::textChanged, this,
          &TFormSTM32Prog::EditStartadresseChange);
  connect(ui_->EditAnzahl, &QLineEdit::textChanged, this, &TFormSTM32Prog::EditAnzahlChange);
}

TFormSTM32Prog::~TFormSTM32Prog() = default;

void TFormSTM32Prog::status_ausgeben(const std::string& text) {
  ui_->MemoStatus->appendPlainText(QString::fromStdString(text));
}

QStringList TFormSTM32Prog::log_zeilen() const {
  QStringList zeilen;
  const QTextDocument* doc = ui_->MemoStatus->document();
  if (doc->isEmpty()) return zeilen;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) zeilen << b.text();
  return zeilen;
}

void TFormSTM32Prog::log_sichern() {
  QString fehler;
  if (!log_speichern(log_zeilen(), QString::fromLatin1(progstatus_datei), &fehler)) {
    status_ausgeben("Fehler: " + std::string(progstatus_datei) +
                    " konnte nicht geschrieben werden: " + fehler.toStdString());
  }
}

// ---- activation -------------------------------------------------------------

bool TFormSTM32Prog::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::Show:
      // Restoring the minimised window brings a Show of the window system's
      // own (a spontaneous one): no new showing, nothing runs again.
      if (e->spontaneous()) break;
      // The activation runs once per showing, after the window is up: the
      // automatic run must not hold up the showing itself. The window
      // appears in its mode's shape right away.
      aktivierung_offen_ = true;
      modus_einrichten();
      // Until the run has started, nothing is flashed: a window closed
      // before its activation must not leave the last "Alles ist ok.".
      if (stm32.usermodus == 0) stm32.fehlercode = err_nicht_gestartet;
      QTimer::singleShot(aktivierung_spaetestens_ms, this, [this] { aktivierung_einplanen(); });
      break;
    case QEvent::WindowActivate:
      if (aktivierung_offen_) QTimer::singleShot(0, this, [this] { aktivierung_einplanen(); });
      break;
    case QEvent::Hide:
      // Minimising is no end of the showing: the run and the self-close go on.
      if (e->spontaneous()) break;
      aktivierung_offen_ = false;
      TimerClose->stop();
      break;
    default:
      break;
  }
  return QDialog::event(e);
}

void TFormSTM32Prog::aktivierung_einplanen() {
  if (!aktivierung_offen_ || !isVisible()) return;
  if (prog_aktiv || befehl_laeuft_) {
    // A run or command of this window is busy (the window was shown again
    // from within it): the activation, which switches the line and may start
    // a run, waits until it is over.
    QTimer::singleShot(aktivierung_spaetestens_ms, this, [this] { aktivierung_einplanen(); });
    return;
  }
  aktivierung_offen_ = false;
  FormActivate();
}

void TFormSTM32Prog::modus_einrichten() {
  if (stm32.usermodus == 0) {
    ui_->PanelButtonsExperte1->hide();
    ui_->PanelButtonsExperte2->hide();
    aussenhoehe_setzen(this, hoehe_automatik, parentWidget());
  } else if (stm32.usermodus == 1) {
    ui_->PanelButtonsExperte1->show();
    ui_->PanelButtonsExperte2->show();
    aussenhoehe_setzen(this, hoehe_experte, parentWidget());
  }
}

void TFormSTM32Prog::FormActivate() {
  rs232_mode_115200_8e1();
  setWindowTitle(QString::fromUtf8(stm32prog_version));
  ui_->MemoStatus->clear();
  status_ausgeben(sterne);
  status_ausgeben("***        ZIRPEX-STM32-PROGRAMMIERGERÄT         ***");
  status_ausgeben(sterne);
  status_ausgeben(std::string("Version: ") + stm32prog_version);
  stm32.fehlercode = err_ok;
  balken_prog_->fortschritt_setzen(0, 100, 0);
  balken_verify_->fortschritt_setzen(0, 100, 0);

  modus_einrichten();
  if (stm32.usermodus == 0) {
    status_ausgeben("Modus  : Automatik");
    prog_aktiv = true;
    // Measured on the monotonic clock: a clock change or a daylight-saving
    // switch during the run does not change the time shown.
    QElapsedTimer uhr;
    uhr.start();
    flash_programmieren();
    const qint64 dauer = uhr.elapsed();
    prog_aktiv = false;
    status_ausgeben("Programmierzeit:" + dauer_text(dauer).toStdString() + ".");
    TimerClose->start();
  } else if (stm32.usermodus == 1) {
    status_ausgeben("Modus  : Experte");
  }
  status_ausgeben(" ");
}

// ---- closing ----------------------------------------------------------------

bool TFormSTM32Prog::FormCloseQuery() {
  status_ausgeben("CanClose wird aufgerufen.");
  log_sichern();
  return !prog_aktiv;
}

void TFormSTM32Prog::closeEvent(QCloseEvent* e) {
  if (aktivierung_offen_ && stm32.usermodus == 0 && !prog_aktiv) {
    status_ausgeben("Der Programmierablauf wurde nicht gestartet.");
  }
  if (!FormCloseQuery()) {
    e->ignore();
    return;
  }
  // QDialog closes through reject(); let that one through.
  schliessen_laeuft_ = true;
  QDialog::closeEvent(e);
  schliessen_laeuft_ = false;
}

void TFormSTM32Prog::reject() {
  // Escape calls reject() directly, past the close event: send it through
  // the close query like every other way out.
  if (schliessen_laeuft_) {
    QDialog::reject();
  } else {
    close();
  }
}

void TFormSTM32Prog::TimerCloseTimer() {
  status_ausgeben("Close wird aufgerufen.");
  log_sichern();
  close();
}

void TFormSTM32Prog::ButtonBeendenClick() { close(); }

// ---- runs -------------------------------------------------------------------

int TFormSTM32Prog::flash_programmieren() {
  Sperre sperre(*this);
  LogSenke memo(*this);
  prog_aktiv = true;
  const int ergebnis = stm32_programmieren(memo, *balken_prog_, *balken_verify_);
  prog_aktiv = false;
  if (ergebnis < 0) {
    status_ausgeben("Es ist ein Fehler beim Programmieren und Vergleichen aufgetreten.");
    TimerClose->setInterval(3000);
  } else {
    status_ausgeben("Der Flashspeicher wurde erfolgreich programmiert und verglichen.");
    TimerClose->setInterval(1000);
  }
  stm32.fehlercode = ergebnis;
  return ergebnis;
}

void TFormSTM32Prog::ButtonHexLesenClick() {
  stm32.hexdatei = "Project.hex";
  status_ausgeben("Lese die Hexdatei     : " + stm32.hexdatei);
  stm32.controller = 3;
  try {
    hexdatei_lesen(stm32.hexdatei, stm32);
  } catch (const HexdateiFehler& f) {
    // The loader has left fehlercode at "Hexdatei nicht ok"; say why.
    status_ausgeben(f.what());
  }
  status_ausgeben("Lesen der Hexdatei ist fertig.");
  status_ausgeben("Fehlermeldung         = " + std::string(fehlertext(stm32.fehlercode)));
  status_ausgeben("Controller            = " +
                  std::string(stm32_controller_names[stm32.controller % stm32_anzahl_controller]));
  status_ausgeben("CRC32-Checksumme      = " + LongToHex(stm32.checksumme));
}

void TFormSTM32Prog::ButtonProgrammierenClick() {
  prog_aktiv = true;
  flash_programmieren();
  prog_aktiv = false;
}

void TFormSTM32Prog::ButtonVerifyClick() {
  Sperre sperre(*this);
  LogSenke memo(*this);
  prog_aktiv = true;
  const int ergebnis = stm32_verify(memo, *balken_verify_);
  prog_aktiv = false;
  status_ausgeben(ergebnis < 0 ? "Es ist ein Fehler beim Vergleichen aufgetreten."
                               : "Der Flashspeicher wurde erfolgreich verglichen.");
}

void TFormSTM32Prog::ButtonEraseAllClick() {
  Sperre sperre(*this);
  LogSenke memo(*this);
  prog_aktiv = true;
  const int ergebnis = stm32_erase_all(memo);
  prog_aktiv = false;
  status_ausgeben(ergebnis < 0 ? "Es ist ein Fehler beim Erase All aufgetreten."
                               : "Der STM32 wurde erfolgreich vollständig gelöscht.");
}

// ---- expert commands ----------------------------------------------------------

uint32_t TFormSTM32Prog::startadresse() const {
  // The parser's error flag is not looked at: an unreadable entry gives the
  // value of the digits before the first bad character.
  uint32_t adresse = 0;
  ParseLongWord("0x" + ui_->EditStartadresse->text().toStdString(), adresse);
  return adresse;
}

int TFormSTM32Prog::anzahl() const { return HexToByte(ui_->EditAnzahl->text().toStdString()); }

void TFormSTM32Prog::block_ausgeben(const uint8_t* daten) {
  for (int r = 0; r < 16; ++r) {
    std::string zeile = ByteToHex(static_cast<uint8_t>(r * 16)) + " : ";
    for (int k = 0; k < 16; ++k) zeile += ByteToHex(daten[r * 16 + k]) + " ";
    status_ausgeben(zeile);
  }
}

void TFormSTM32Prog::einfacher_befehl(const char* erste, int (*befehl)(), const char* fehler,
                                      const char* erfolg) {
  Sperre sperre(*this);
  status_ausgeben(erste);
  status_ausgeben(befehl() < 0 ? fehler : erfolg);
}

void TFormSTM32Prog::ButtonBootloaderInitClick() {
  einfacher_befehl("Sende Bootloader Initialisieren", stm32_init,
                   "Fehler: Bootloader konnte nicht initialisiert werden.",
                   "Der Bootloader wurde initialisiert.");
}

void TFormSTM32Prog::ButtonWriteUnprotectClick() {
  einfacher_befehl("Sende Write Unprotect", stm32_write_unprotect,
                   "Fehler: Write Unprotect wurde nicht durchgeführt.",
                   "Write Unprotect wurde durchgeführt.");
}

void TFormSTM32Prog::ButtonReadoutProtectClick() {
  einfacher_befehl("Sende Readout Protect", stm32_readout_protect,
                   "Fehler: Readout Protect wurde nicht durchgeführt.",
                   "Readout Protect wurde durchgeführt.");
}

void TFormSTM32Prog::ButtonReadoutUnprotectClick() {
  einfacher_befehl("Sende Readout Unprotect", stm32_readout_unprotect,
                   "Fehler: Readout Unprotect wurde nicht durchgeführt.",
                   "Readout Unprotect wurde durchgeführt.");
}

void TFormSTM32Prog::ButtonGetCommandsClick() {
  Sperre sperre(*this);
  status_ausgeben("Sende Get Commands");
  if (stm32_get_commands(stm32_commands) < 0) {
    status_ausgeben("Fehler: Get Commands konte nicht abgefragt werden.");
    return;
  }
  const ty_stm32_commands& c = stm32_commands;
  status_ausgeben("Get Commands wurde abgefragt.");
  status_ausgeben("Bootloader-Version                      = " + ByteToHex(c.version));
  const std::pair<const char*, bool> zeilen[] = {
      {"Get Commands                            = ", c.cmd_get},
      {"Get Version and Read Protection Status  = ", c.cmd_get_version},
      {"Get ID                                  = ", c.cmd_get_id},
      {"Read Memory Command                     = ", c.cmd_read_memory},
      {"Go Command                              = ", c.cmd_go},
      {"Write Memory Command                    = ", c.cmd_write_memory},
      {"Erase Command                           = ", c.cmd_erase},
      {"Extendet Erase Command                  = ", c.cmd_extended_erase},
      {"Write Protect Command                   = ", c.cmd_write_protect},
      {"Write Unprotect Command                 = ", c.cmd_write_unprotect},
      {"Readout Protect Command                 = ", c.cmd_readout_protect},
      {"Readout Unprotect Command               = ", c.cmd_readout_unprotect},
  };
  for (const auto& [label, wert] : zeilen) status_ausgeben(label + BitToStr(wert));
}

void TFormSTM32Prog::ButtonGetIDClick() {
  Sperre sperre(*this);
  status_ausgeben("Sende Get ID");
  uint16_t id = 0;
  if (stm32_get_id(id) < 0) {
    status_ausgeben("Fehler: Get ID konte nicht abgefragt werden.");
    return;
  }
  status_ausgeben("Get ID wurde abgefragt.");
  status_ausgeben("ID                      = " + WordToHex(id));
}

void TFormSTM32Prog::ButtonReadMemoryClick() {
  Sperre sperre(*this);
  const uint32_t adresse = startadresse();
  const auto n = static_cast<uint8_t>(anzahl());  // -1 counts as 0xFF
  std::array<uint8_t, 256> puffer{};
  status_ausgeben("Sende Read Memory");
  status_ausgeben("Ab Adresse " + LongToHex(adresse) + " werden " + ByteToHex(n) +
                  "+1 Byte gelesen");
  if (stm32_read_memory(adresse, n, puffer.data()) < 0) {
    status_ausgeben("Fehler: Read Memory konnte nicht abgefragt werden.");
    return;
  }
  status_ausgeben("Read Memory wurde durchgeführt.");
  block_ausgeben(puffer.data());
}

void TFormSTM32Prog::ButtonWriteMemoryClick() {
  Sperre sperre(*this);
  const uint32_t adresse = startadresse();
  const auto n = static_cast<uint8_t>(anzahl());
  std::array<uint8_t, 256> puffer{};
  for (int i = 0; i < 256; ++i) puffer[i] = static_cast<uint8_t>(i);
  status_ausgeben("Sende Write Memory");
  status_ausgeben("Ab Adresse " + LongToHex(adresse) + " werden " + ByteToHex(n) +
                  "+1 Byte geschrieben.");
  status_ausgeben(
      "Hinweis: Adresse muss auf Langwortgrenze ausgerichtet sein ( auf 0,4,8,C enden)");
  status_ausgeben("Hinweis: n+1 muss vielfaches von 4 sein, also muss n auf 3,7,B,F enden.");
  if (stm32_write_memory(adresse, n, puffer.data()) < 0) {
    status_ausgeben("Fehler: Write Memory wurde nicht durchgeführt.");
    return;
  }
  status_ausgeben("Write Memory wurde durchgeführt.");
  block_ausgeben(puffer.data());
}

void TFormSTM32Prog::ButtonEraseMemoryClick() {
  Sperre sperre(*this);
  const auto n = static_cast<uint8_t>(anzahl());  // -1 becomes 0xFF: global erase
  std::array<uint8_t, 256> seiten{};
  for (int i = 0; i < 256; ++i) seiten[i] = static_cast<uint8_t>(i);
  status_ausgeben("Sende Erase Memory");
  if (n == 0xFF) {
    status_ausgeben("Es wird ein Global Erase durchgeführt.");
  } else {
    status_ausgeben("Es werden " + ByteToHex(n) + "+1 Pages laut Pageliste gelöscht.");
  }
  if (stm32_erase_memory(n, seiten.data()) < 0) {
    status_ausgeben("Fehler: Erase Memory wurde nicht durchgeführt.");
    return;
  }
  status_ausgeben("Erase Memory wurde durchgeführt.");
  block_ausgeben(seiten.data());
}

void TFormSTM32Prog::ButtonExtendedEraseMemoryClick() {
  Sperre sperre(*this);
  // The count modulo 2^16: 0..255, or 0xFFFF (mass erase) for an unreadable
  // entry.
  auto n = static_cast<uint16_t>(anzahl());
  std::array<uint16_t, 256> seiten{};
  std::array<uint8_t, 256> niedrig{};
  for (int i = 0; i < 256; ++i) {
    seiten[i] = static_cast<uint16_t>(i);
    niedrig[i] = static_cast<uint8_t>(seiten[i]);
  }
  status_ausgeben("Sende Extended Erase Memory");
  if (n == 0x00FF) {
    status_ausgeben("Es wird ein Global Erase durchgeführt.");
    n = 0xFFFF;
  } else {
    status_ausgeben("Es werden " + ByteToHex(static_cast<uint8_t>(n)) +
                    "+1 Pages laut Pageliste gelöscht.");
  }
  if (stm32_extended_erase_memory(n, seiten.data()) < 0) {
    status_ausgeben("Fehler: Extended Erase Memory wurde nicht durchgeführt.");
    return;
  }
  status_ausgeben("Extended Erase Memory wurde durchgeführt.");
  block_ausgeben(niedrig.data());
}

void TFormSTM32Prog::ButtonWriteProtectClick() {
  Sperre sperre(*this);
  const auto n = static_cast<uint8_t>(anzahl());
  std::array<uint8_t, 256> sektoren{};
  for (int i = 0; i < 256; ++i) sektoren[i] = static_cast<uint8_t>(i);
  status_ausgeben("Sende Write Protect");
  status_ausgeben("Es wird der Schreibschutz für " + ByteToHex(n) +
                  "+1 Sections laut Sectionliste gesetzt.");
  if (stm32_write_protect(n, sektoren.data()) < 0) {
    status_ausgeben("Fehler: Write Protect wurde nicht durchgeführt.");
    return;
  }
  status_ausgeben("Write Protect wurde durchgeführt.");
  block_ausgeben(sektoren.data());
}

void TFormSTM32Prog::ButtonGoCommandClick() {
  Sperre sperre(*this);
  const uint32_t adresse = startadresse();
  status_ausgeben("Sende Go");
  status_ausgeben("Einsprung in Adresse " + LongToHex(adresse) + ".");
  status_ausgeben(stm32_go(adresse) < 0 ? "Fehler: Go konnte nicht ausgeführt werden."
                                        : "Go wurde durchgeführt.");
}

void TFormSTM32Prog::ButtonReadOptionbytesClick() {
  Sperre sperre(*this);
  status_ausgeben("Auslesen der Optionsbytes...");
  if (stm32_read_optionbytes(stm32) < 0) {
    status_ausgeben("Fehler: Auslesen der Optionbytes war nicht möglich.");
    return;
  }
  const ty_stm32& s = stm32;
  status_ausgeben("Die Optionbytes wurden ausgelesen.");
  status_ausgeben("Read Protect       = " + BitToStr(s.read_protection));
  status_ausgeben("WDG_SW             = " + BitToStr(s.WDG_SW));
  status_ausgeben("nRST_STOP          = " + BitToStr(s.nRST_STOP));
  status_ausgeben("nRST_STDBY         = " + BitToStr(s.nRST_STDBY));
  status_ausgeben("Data0              = 0x" + ByteToHex(s.data0));
  status_ausgeben("Data1              = 0x" + ByteToHex(s.data1));
  status_ausgeben("WRP0               = " + ByteToBin(s.WRP0));
  status_ausgeben("WRP1               = " + ByteToBin(s.WRP1));
  status_ausgeben("WRP2               = " + ByteToBin(s.WRP2));
  status_ausgeben("WRP3               = " + ByteToBin(s.WRP3));
  if (s.optionbytefehler) {
    status_ausgeben("Warnung: Beim Lesen der Optionbytes wurde ein Redundanzfehler entdeckt.");
    status_ausgeben("Mindestens ein Optionbyte war nicht exakt invers zu seinem Komplement.");
  }
}

void TFormSTM32Prog::ButtonWriteOptionbytesClick() {
  Sperre sperre(*this);
  ty_stm32& s = stm32;
  s.read_protection = false;
  s.WDG_SW = s.nRST_STOP = s.nRST_STDBY = s.nBOOT1 = s.VDDA_MONITOR = s.RAM_PARITY_CHECK = true;
  s.data0 = 0x4B;
  s.data1 = 0x58;
  s.WRP0 = s.WRP1 = s.WRP2 = s.WRP3 = 0xFF;
  status_ausgeben("Schreiben der Optionsbytes...");
  status_ausgeben("Read Protect       = " + BitToStr(s.read_protection));
  status_ausgeben("WDG_SW             = " + BitToStr(s.WDG_SW));
  status_ausgeben("nRST_STOP          = " + BitToStr(s.nRST_STOP));
  status_ausgeben("nRST_STDBY         = " + BitToStr(s.nRST_STDBY));
  status_ausgeben("nBOOT1             = " + BitToStr(s.nBOOT1));
  status_ausgeben("VDDA_MONITOR       = " + BitToStr(s.VDDA_MONITOR));
  status_ausgeben("RAM_PARITY_CHECK   = " + BitToStr(s.RAM_PARITY_CHECK));
  status_ausgeben("Data0              = 0x" + ByteToHex(s.data0));
  status_ausgeben("Data1              = 0x" + ByteToHex(s.data1));
  status_ausgeben("WRP0               = " + ByteToBin(s.WRP0));
  status_ausgeben("WRP1               = " + ByteToBin(s.WRP1));
  status_ausgeben("WRP2               = " + ByteToBin(s.WRP2));
  status_ausgeben("WRP3               = " + ByteToBin(s.WRP3));
  status_ausgeben(stm32_write_optionbytes(s) < 0
                      ? "Fehler: Schreiben der Optionbytes war nicht möglich."
                      : "Die Optionbytes wurden geschrieben.");
}

// ---- entry fields -------------------------------------------------------------

bool TFormSTM32Prog::eventFilter(QObject* objekt, QEvent* e) {
  if ((objekt == ui_->EditStartadresse || objekt == ui_->EditAnzahl) &&
      e->type() == QEvent::KeyPress) {
    const auto* taste = static_cast<QKeyEvent*>(e);
    const QString text = taste->text();
    // Only printable characters are filtered: editing keys that type nothing
    // (Delete, arrows), Backspace and control keys such as Escape keep
    // working, and so do shortcuts (Ctrl+V, Ctrl+A), which type nothing
    // either; what a paste brings in passes the field's filter.
    if (text.isEmpty() || !text[0].isPrint()) return false;
    if (taste->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    return text.size() != 1 || !hexfeld_zeichen(text[0]);
  }
  return QDialog::eventFilter(objekt, e);
}

namespace {

// While the text is too long its second character goes: a longer text keeps
// its first character and its last ones.
void kuerzen(QLineEdit* feld, int laenge) {
  QString t = feld->text();
  if (t.size() <= laenge) return;
  while (t.size() > laenge) t.remove(1, 1);
  feld->setText(t);
}

}  // namespace

void TFormSTM32Prog::EditStartadresseChange() {
  kuerzen(ui_->EditStartadresse, laenge_startadresse);
}

void TFormSTM32Prog::EditAnzahlChange() { kuerzen(ui_->EditAnzahl, laenge_anzahl); }

}  // namespace quva
