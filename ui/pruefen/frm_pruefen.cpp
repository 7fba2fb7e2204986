#include "ui/pruefen/frm_pruefen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <exception>

#include "device/abfrage.h"
#include "ui/fenster/fenster.h"
#include "ui/fenster/memo.h"
#include "ui/main/programm.h"
#include "ui/main/wertliste.h"
#include "ui/pruefen/pruefanzeige.h"
#include "ui/pruefen/ui_frm_pruefen.h"
#include "ui/stm32prog/frm_stm32prog.h"

namespace quva {

namespace {

void tabelle_einrichten(TValueListEditor* t, const char* titel, int breite_schluessel,
                        int breite_wert) {
  t->titel_setzen(QString::fromUtf8(titel), QStringLiteral("Wert"));
  t->spaltenbreiten_setzen(breite_schluessel, breite_wert);
}

// The window's own small icon: a green check mark on a test-station grey.
QIcon fenster_symbol() {
  QPixmap bild(16, 16);
  bild.fill(QColor(0xd4, 0xd0, 0xc8));
  QPainter p(&bild);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 128, 0), 2.5));
  p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
  return QIcon(bild);
}

}  // namespace

TFormPruefen::TFormPruefen(QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::TFormPruefen>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("FormPruefen"));
  setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(789, 563);
  setWindowIcon(fenster_symbol());

  MemoDebug = ui_->MemoDebug;
  QFont memo_schrift(QStringLiteral("Courier New"));
  memo_schrift.setStyleHint(QFont::Monospace);
  memo_schrift.setPixelSize(13);
  MemoDebug->setFont(memo_schrift);

  tabelle_einrichten(ui_->ValueListEditorBetriebsartOut, "Betriebsart", 314, 42);
  tabelle_einrichten(ui_->ValueListEditorStatusRichtungslogik, "Richtungslogik", 103, 49);
  tabelle_einrichten(ui_->ValueListEditorAnalogwerte, "Analoge Messwerte", 101, 74);
  tabelle_einrichten(ui_->ValueListEditorPortstatus, "Portstatus", 68, 171);
  tabelle_einrichten(ui_->ValueListEditorAusgaenge, "Ausgang", 98, 53);

  // Every test button goes to the one handler; the number in its name is
  // the test command.
  const auto pruefknoepfe =
      findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^ButtonPruef_")));
  for (QPushButton* knopf : pruefknoepfe) {
    connect(knopf, &QPushButton::clicked, this, [this, knopf] { ButtonPruefClick(knopf); });
  }
  connect(ui_->ButtonAbfStatus, &QPushButton::clicked, this, &TFormPruefen::ButtonAbfStatusClick);
  connect(ui_->ButtonAbfPortstatus, &QPushButton::clicked, this,
          &TFormPruefen::ButtonAbfPortstatusClick);
  connect(ui_->ButtonAbfAnalog, &QPushButton::clicked, this, &TFormPruefen::ButtonAbfAnalogClick);
  connect(ui_->ButtonProgrammieren, &QPushButton::clicked, this,
          &TFormPruefen::ButtonProgrammierenClick);
  connect(ui_->ButtonBeenden, &QPushButton::clicked, this, &TFormPruefen::ButtonBeendenClick);

  fehler_melden_ = [this](const QString& text) {
    QMessageBox::critical(this, QString::fromUtf8(programm_titel), text);
  };
  // Clicks go to the child under the mouse, not to the window.
  qApp->installEventFilter(this);
  // The lines of the programming sequence go into this window's memo.
  pruef_meldung_ziel(this);
}

TFormPruefen::~TFormPruefen() { pruef_meldung_ziel(nullptr); }

std::string TFormPruefen::ini_datei() const {
  return ini_datei_.empty() ? ini_dateiname() : ini_datei_;
}

void TFormPruefen::meldung_anhaengen(const std::string& zeile) { MemoDebug->zeile_anhaengen(zeile); }

void TFormPruefen::zeile_anhaengen(const std::string& text) { MemoDebug->zeile_anhaengen(text); }

void TFormPruefen::portstatus_anzeigen(const t_tele_portstatus& portstatus) {
  ui_->ValueListEditorPortstatus->zeilen_setzen(portstatus_zeilen(portstatus));
}

void TFormPruefen::analogwerte_anzeigen(const t_tele_analogwerte& analogwerte) {
  ui_->ValueListEditorAnalogwerte->zeilen_setzen(analogwerte_zeilen(analogwerte));
}

void TFormPruefen::status_anzeigen(const t_tele_status& status) {
  ui_->ValueListEditorStatusRichtungslogik->zeilen_setzen(
      richtungslogik_zeilen(status.richtungslogik));
  ui_->ValueListEditorBetriebsartOut->zeilen_setzen(betriebsart_zeilen(status.richtungslogik));
  ui_->ValueListEditorAusgaenge->zeilen_setzen(ausgaenge_zeilen(status.ausgaenge));
}

std::optional<uint8_t> TFormPruefen::pruefauswahl(const QString& objektname) {
  const qsizetype strich = objektname.indexOf(u'_');
  if (strich < 0) return std::nullopt;
  const QString ziffern = objektname.mid(strich + 1, 2);
  if (ziffern.size() != 2 || !ziffern[0].isDigit() || !ziffern[1].isDigit()) return std::nullopt;
  return static_cast<uint8_t>(ziffern.toInt());
}

void TFormPruefen::ButtonPruefClick(QObject* sender) {
  if (!sender || !link_) return;
  if (const auto auswahl = pruefauswahl(sender->objectName())) {
    sende_pruefbefehl(*link_, *auswahl);
  }
}

void TFormPruefen::ButtonAbfStatusClick() {
  if (link_) sende_abfrage(*link_, auswahl_status);
}

void TFormPruefen::ButtonAbfPortstatusClick() {
  if (link_) sende_abfrage(*link_, auswahl_portstatus);
}

void TFormPruefen::ButtonAbfAnalogClick() {
  if (link_) sende_abfrage(*link_, auswahl_analogwerte);
}

void TFormPruefen::ButtonProgrammierenClick() {
  // The programmer window, modal over this one; it runs the automatic
  // program-and-verify sequence and closes itself.
  struct Fenster final : ProgrammierFenster {
    QWidget* oeffner;
    explicit Fenster(QWidget* o) : oeffner(o) {}
    void zeigen() override {
      TFormSTM32Prog f(oeffner);
      fenster_zentrieren(&f, oeffner);
      f.exec();
    }
  } fenster(this);
  struct Bericht final : FehlerBericht {
    TFormPruefen* w;
    explicit Bericht(TFormPruefen* f) : w(f) {}
    void fehler_melden(const std::string& text) override {
      w->fehler(QString::fromStdString(text));
    }
  } bericht(this);
  std::string ini;
  try {
    ini = ini_datei();
  } catch (const std::exception& e) {
    fehler(QString::fromUtf8(e.what()));
    return;
  }
  programmieren(ini, fenster, bericht);
}

void TFormPruefen::ButtonBeendenClick() { close(); }

void TFormPruefen::FormMouseActivate() {
  // Edits made to the settings file while the program runs take effect with
  // the next click into the window.
  try {
    ini_lesen(ini_datei());
  } catch (const std::exception& e) {
    fehler(QString::fromUtf8(e.what()));
  }
}

void TFormPruefen::fehler(const QString& text) {
  if (fehler_melden_) fehler_melden_(text);
}

bool TFormPruefen::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) {
    // An activation that follows a click into the inactive window was caused
    // by that click, which has been taken already.
    klick_seit_aktivierung_ = inaktiv_geklickt_;
    inaktiv_geklickt_ = false;
  } else if (e->type() == QEvent::WindowDeactivate) {
    inaktiv_geklickt_ = false;
  }
  return QWidget::event(e);
}

bool TFormPruefen::eventFilter(QObject* objekt, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress && objekt->isWidgetType() &&
      static_cast<QWidget*>(objekt)->window() == this) {
    // A click that a child ignores passes on to its parents, as a copy with
    // the same time and place; it counts once.
    const auto* klick = static_cast<const QMouseEvent*>(e);
    if (klick->timestamp() == letzter_klick_zeit_ &&
        klick->globalPosition() == letzter_klick_ort_) {
      return QWidget::eventFilter(objekt, e);
    }
    letzter_klick_zeit_ = klick->timestamp();
    letzter_klick_ort_ = klick->globalPosition();
    // A click into the inactive window, or the first click after an
    // activation: the window system may deliver the activation that a click
    // causes before the click itself.
    const bool inaktiv = !isActiveWindow();
    const bool aktivierender_klick = inaktiv || !klick_seit_aktivierung_;
    if (inaktiv) inaktiv_geklickt_ = true;
    klick_seit_aktivierung_ = true;
    if (aktivierender_klick) FormMouseActivate();
  }
  return QWidget::eventFilter(objekt, e);
}

void TFormPruefen::showEvent(QShowEvent* e) {
  // Opening the window pauses the polling cycle; a window restored from
  // the task bar is no new opening.
  if (!e->spontaneous()) abfrage.abfrage_aktiv = false;
  QWidget::showEvent(e);
}

void TFormPruefen::closeEvent(QCloseEvent* e) {
  abfrage.abfrage_aktiv = true;
  QWidget::closeEvent(e);
}

}  // namespace quva
