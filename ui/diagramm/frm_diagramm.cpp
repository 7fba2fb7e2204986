/*
 * A tool window that plots six series per sample and exports them: the frequency change and the
 * two switching thresholds of loops A and B. diagramm_messpunkt appends each sample to the store
 * aufzeichnung_, lets the six series buffers catch up and trim to the shown interval, and queues
 * one drawing pass. zeichnen then applies the pending axis range and gives each visible series its
 * points, reduced to one column per plot pixel. The store also feeds the CSV file and the
 * clipboard text, while Run and Fertig switch the flags in abfrage.
 */
#include "ui/diagramm/frm_diagramm.h"

#include <QApplication>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSvgGenerator>
#include <QValueAxis>
#include <cmath>

#include "device/abfrage.h"
#include "platform/datei/datei.h"

namespace quva {

namespace {

// Title, pen colour and pen width of one chart series.
struct t_serien_art {
  const char* titel;
  QColor farbe;
  int breite;
};

// The index order here must match the order in which diagramm_messpunkt passes values to
// anhaengen. It must also match sichtbarkeit_setzen, which takes three consecutive series per
// loop, so changing one means changing the others.
const std::array<t_serien_art, TFormDiagramm::serien_anzahl> serien_arten = {{
    {"Veränderung A", QColor(255, 0, 0), 2},
    {"Schwelle Belegt A", QColor(128, 0, 0), 1},
    {"Schwelle Frei A", QColor(255, 128, 128), 1},
    {"Veränderung B", QColor(0, 128, 64), 2},
    {"Schwelle Belegt B", QColor(0, 128, 128), 1},
    {"Schwelle Frei B", QColor(0, 255, 128), 1},
}};

constexpr double perioden_takt = 72'000'000'000.0;  // a period value p stands for this / p Hz

// Sample step in 50 ms ticks by the index of "Abtastrate".
int abtast_schritt(int index) {
  // An index outside the table, such as −1 from an empty combo box, falls back to the first step.
  if (index < 0 || index >= static_cast<int>(abtast_teiler.size())) index = 0;
  return abtast_teiler[index];
}

}  // namespace

t_schwellen schwellen_berechnen(uint32_t ref_periode, uint32_t status, double f_ref) {
  // Bits 4 and 5 of the status pick one of four divisors, and q is the period divided by it.
  const uint32_t k = schwellen_teiler[(status >> 4) & 3];
  const uint32_t q = ref_periode / k;
  // Only when q equals the period (a zero period or a divisor of 1) would the division below be by
  // zero, so the default thresholds are returned then.
  if (ref_periode - q == 0) return {};
  // The first threshold uses the period shortened by q and the second the period shortened by 3q/4
  // in floating point, both as differences to f_ref. Example with period 7,200,000, divisor 100
  // and f_ref 10,000 Hz: q = 72,000, and 72e9/7,128,000 ≈ 10,101.01 gives −101.01 Hz, while
  // 72e9/7,146,000 ≈ 10,075.57 gives −75.57 Hz.
  const double qd = q;
  return {f_ref - perioden_takt / static_cast<double>(ref_periode - q),
          f_ref - perioden_takt / (static_cast<double>(ref_periode) - (qd - qd / 4))};
}

qint64 tag_nummer(const QDate& datum) {
  // Counts days with 0001-01-01 as day 1, so 0001-01-02 is day 2.
  return datum.toJulianDay() - QDate(1, 1, 1).toJulianDay() + 1;
}

// Builds the name from the day number and the milliseconds since midnight. For example,
// 00:00:01.500 on day 1 with "csv" gives QUVA-Diagramm_1_1500.csv.
QString diagramm_dateiname(const QDateTime& zeitpunkt, const QString& endung) {
  return QStringLiteral("QUVA-Diagramm_%1_%2.%3")
      .arg(tag_nummer(zeitpunkt.date()))
      .arg(zeitpunkt.time().msecsSinceStartOfDay())
      .arg(endung);
}

TFormDiagramm::TFormDiagramm(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setObjectName(QStringLiteral("FormDiagramm"));
  setWindowTitle(QStringLiteral("Diagramm"));
  setFixedSize(794, 428);
  setFont(QFont(QStringLiteral("Tahoma"), 8));

  // The message boxes, the clock and the file dialog are reached only through these members, which
  // the sampling and export code call instead of Qt directly.
  info_melden = [this](const QString& text) {
    QMessageBox::information(this, QStringLiteral("Information"), text);
  };
  fehler_melden = [this](const QString& text) {
    QMessageBox::critical(this, QStringLiteral("Fehler"), text);
  };
  uhr = [] { return QDateTime::currentDateTime(); };
  datei_fragen = [this](const QString& vorschlag) {
    QFileDialog dialog(this, QStringLiteral("Aufzeichnung als CSV speichern"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(
        {QStringLiteral("CSV-Dateien (*.csv)"), QStringLiteral("Alle Dateien (*)")});
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setDirectory(QFileInfo(vorschlag).absolutePath());
    dialog.selectFile(QFileInfo(vorschlag).fileName());
    // An empty string means the dialog was cancelled, and AufzeichnungSpeichernClick stops on it.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
  };
  // Each series buffer is tied to the store and to its own series index before any sample comes
  // in.
  for (int s = 0; s < serien_anzahl; ++s) puffer_[s].verbinden(&aufzeichnung_, s);

  chart_ = new QChart();
  chart_->setTitle(QStringLiteral("Frequenzänderung und Schaltschwellen QUVA"));
  QFont titel_schrift = chart_->titleFont();
  titel_schrift.setPixelSize(15);
  chart_->setTitleFont(titel_schrift);
  chart_->setTitleBrush(QColor(0, 0, 128));
  chart_->legend()->setAlignment(Qt::AlignTop);
  // Small enough that all six titles fit in one row, as on the original.
  QFont legenden_schrift = chart_->legend()->font();
  legenden_schrift.setPixelSize(10);
  chart_->legend()->setFont(legenden_schrift);
  chart_->legend()->setMarkerShape(QLegend::MarkerShapeRectangle);
  chart_->setMargins(QMargins(4, 2, 4, 2));
  chart_->setBackgroundRoundness(0);
  chart_->setAnimationOptions(QChart::NoAnimation);

  achse_y_ = new QValueAxis(chart_);
  achse_y_->setRange(-2500, 1000);
  achse_y_->setTitleText(QStringLiteral("Hz"));
  achse_y_->setLabelFormat(QStringLiteral("%g"));
  achse_y_->setTickCount(8);  // a label every 500 Hz
  achse_x_ = new QValueAxis(chart_);
  achse_x_->setTitleText(QStringLiteral("Sekunden"));
  // Whole seconds in full: every label step is whole and anchored at 0, and
  // "%g" would show a recording of more than eleven days (10^6 s) with six
  // digits in exponent form, every label alike.
  achse_x_->setLabelFormat(QStringLiteral("%.0f"));
  // Small enough that seven digits fit between two labels a tenth of the
  // plot apart (the chart elides what does not fit).
  QFont zeit_schrift = achse_x_->labelsFont();
  zeit_schrift.setPixelSize(10);
  achse_x_->setLabelsFont(zeit_schrift);
  achse_x_->setTickType(QValueAxis::TicksDynamic);
  // Dynamic ticks anchored at 0 put the labels on multiples of the label step, whatever the shown
  // start is.
  achse_x_->setTickAnchor(0);
  achse_x_->setRange(0, anzeigeintervalle[0].laenge);
  achse_x_->setTickInterval(anzeigeintervalle[0].beschriftung);
  chart_->addAxis(achse_x_, Qt::AlignBottom);
  chart_->addAxis(achse_y_, Qt::AlignLeft);
  // The series sit on a hidden time axis that always spans 0 ... L, and get
  // their points relative to the start of the shown range. Moving the shown
  // range then only relabels the visible axis instead of making the chart
  // map every series again before the new points replace them anyway.
  achse_serien_ = new QValueAxis(chart_);
  achse_serien_->setRange(0, anzeigeintervalle[0].laenge);
  achse_serien_->setVisible(false);
  chart_->addAxis(achse_serien_, Qt::AlignBottom);

  for (int i = 0; i < serien_anzahl; ++i) {
    auto* s = new QLineSeries(chart_);
    s->setName(QString::fromUtf8(serien_arten[i].titel));
    s->setPen(QPen(serien_arten[i].farbe, serien_arten[i].breite));
    s->setPointsVisible(false);
    s->setPointLabelsVisible(false);
    chart_->addSeries(s);
    // The series are attached to the hidden axis, not to achse_x_, so their x values count from
    // the shown start.
    s->attachAxis(achse_serien_);
    s->attachAxis(achse_y_);
    serien_[i] = s;
  }

  ChartZeitdarstellung = new QChartView(chart_, this);
  ChartZeitdarstellung->setObjectName(QStringLiteral("ChartZeitdarstellung"));
  ChartZeitdarstellung->setGeometry(8, 8, 665, 412);
  // A new plot width changes the column count and with it the reduction; spalten_pruefen redraws
  // only when the count actually differs.
  connect(chart_, &QChart::plotAreaChanged, this, [this] { spalten_pruefen(); });
  // The recording as a CSV file: from the chart's context menu and Ctrl+S.
  // The chart view scrolls, so the menu's place comes in its viewport's
  // coordinates.
  ChartZeitdarstellung->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(
      ChartZeitdarstellung, &QWidget::customContextMenuRequested, this, [this](const QPoint& ort) {
        QMenu menue(this);
        QAction* speichern = menue.addAction(QStringLiteral("Aufzeichnung als CSV speichern …"));
        // The key on the action is shown in the menu, while the QShortcut below is what handles
        // Ctrl+S outside the menu.
        speichern->setShortcut(QKeySequence::Save);
        if (menue.exec(ChartZeitdarstellung->viewport()->mapToGlobal(ort)) == speichern)
          AufzeichnungSpeichernClick();
      });
  auto* strg_s = new QShortcut(QKeySequence::Save, this);
  connect(strg_s, &QShortcut::activated, this, &TFormDiagramm::AufzeichnungSpeichernClick);

  // Names and places a widget. A width of 0 only moves it and leaves its default size, which the
  // labels use. It returns the pointer with its own type, so the result can go straight into a
  // typed member.
  const auto neu = [this](auto* w, const char* name, int x, int y, int b, int h) {
    w->setObjectName(QString::fromLatin1(name));
    if (b > 0)
      w->setGeometry(x, y, b, h);
    else
      w->move(x, y);
    return w;
  };
  CheckBoxSchleifeA =
      neu(new QCheckBox(QStringLiteral("Schleife A"), this), "CheckBoxSchleifeA", 687, 8, 88, 17);
  CheckBoxSchleifeB =
      neu(new QCheckBox(QStringLiteral("Schleife B"), this), "CheckBoxSchleifeB", 687, 31, 88, 17);
  CheckBoxSchleifeA->setChecked(true);
  CheckBoxSchleifeB->setChecked(true);
  neu(new QLabel(QStringLiteral("Abtastrate"), this), "Label1", 687, 68, 0, 0);
  ComboBoxAbtastrate = neu(new QComboBox(this), "ComboBoxAbtastrate", 687, 87, 96, 21);
  // The item order must match abtast_teiler, which abtast_schritt reads by this box's index.
  ComboBoxAbtastrate->addItems({QStringLiteral("100ms"), QStringLiteral("500ms"),
                                QStringLiteral("1s"), QStringLiteral("5s"), QStringLiteral("10s"),
                                QStringLiteral("30s")});
  neu(new QLabel(QStringLiteral("Anzeigeintervall"), this), "Label2", 687, 114, 0, 0);
  ComboBoxIntervall = neu(new QComboBox(this), "ComboBoxIntervall", 687, 133, 96, 21);
  // The item order must match anzeigeintervalle, which diagramm_messpunkt reads by this box's
  // index.
  ComboBoxIntervall->addItems({QStringLiteral("10s"), QStringLiteral("20s"), QStringLiteral("50s"),
                               QStringLiteral("2min"), QStringLiteral("5min"),
                               QStringLiteral("15min"), QStringLiteral("30min"),
                               QStringLiteral("1h")});
  ComboBoxAbtastrate->setCurrentIndex(0);
  ComboBoxIntervall->setCurrentIndex(0);

  neu(new QLabel(QStringLiteral("Frequenz A"), this), "Label3", 687, 160, 0, 0);
  neu(new QLabel(QStringLiteral("Frequenz B"), this), "Label4", 687, 202, 0, 0);
  LabelFreqA = neu(new QLabel(QStringLiteral("A"), this), "LabelFreqA", 687, 179, 96, 17);
  LabelFreqB = neu(new QLabel(QStringLiteral("B"), this), "LabelFreqB", 687, 221, 96, 17);
  for (QLabel* l : {LabelFreqA, LabelFreqB}) {
    l->setAlignment(Qt::AlignCenter);
    l->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(p);
  }

  ButtonRun = neu(new QPushButton(QStringLiteral("Run"), this), "ButtonRun", 690, 268, 96, 25);
  ButtonClear =
      neu(new QPushButton(QStringLiteral("Clear"), this), "ButtonClear", 690, 299, 96, 25);
  ButtonChart2Clipboard = neu(new QPushButton(QStringLiteral("-> Clipboard"), this),
                              "ButtonChart2Clipboard", 690, 330, 96, 25);
  ButtonFertig =
      neu(new QPushButton(QStringLiteral("Fertig"), this), "ButtonFertig", 690, 387, 96, 33);

  connect(ButtonRun, &QPushButton::clicked, this, &TFormDiagramm::ButtonRunClick);
  connect(ButtonClear, &QPushButton::clicked, this, &TFormDiagramm::ButtonClearClick);
  connect(ButtonFertig, &QPushButton::clicked, this, &TFormDiagramm::ButtonFertigClick);
  connect(ButtonChart2Clipboard, &QPushButton::clicked, this,
          &TFormDiagramm::ButtonChart2ClipboardClick);
  connect(CheckBoxSchleifeA, &QCheckBox::toggled, this, &TFormDiagramm::CheckBoxSchleifeAClick);
  connect(CheckBoxSchleifeB, &QCheckBox::toggled, this, &TFormDiagramm::CheckBoxSchleifeBClick);
}

TFormDiagramm::~TFormDiagramm() = default;

int TFormDiagramm::abtastrate_index() const {
  const int i = ComboBoxAbtastrate->currentIndex();
  return i < 0 ? 0 : i;
}

void TFormDiagramm::diagramm_messpunkt(double dA, double dB, double fA_ref, double fB_ref,
                                       uint32_t ref_a, uint32_t ref_b, uint32_t status_a,
                                       uint32_t status_b) {
  // The time advances by the chosen step before the sample is stored. After Clear the first sample
  // therefore lies one step after 0, and a new rate takes effect from the next sample.
  diagramm_takte_ += abtast_schritt(ComboBoxAbtastrate->currentIndex());
  const double t = sekunden(diagramm_takte_);
  const t_schwellen a = schwellen_berechnen(ref_a, status_a, fA_ref);
  const t_schwellen b = schwellen_berechnen(ref_b, status_b, fB_ref);
  // In the order of the series table.
  aufzeichnung_.anhaengen(diagramm_takte_, uhr().toMSecsSinceEpoch(),
                          {dA, a.ein, a.aus, dB, b.ein, b.aus});
  // The buffers take up the new sample from the store, and they are trimmed below once the
  // interval is known.
  for (auto& puffer : puffer_) puffer.nachziehen();

  int i = ComboBoxIntervall->currentIndex();
  if (i < 0 || i >= static_cast<int>(anzeigeintervalle.size())) i = 0;
  // t - L, computed from ticks as the points' times are, so that a point
  // exactly at the start of the interval compares equal and stays.
  ansicht_von_ = sekunden(diagramm_takte_ - std::llround(anzeigeintervalle[i].laenge / 0.05));
  // Example: an interval of 10 s is 200 ticks, so at tick 1000 the view spans 40 s to 50 s. Early
  // in a recording the start is negative and the axis begins before 0.
  ansicht_bis_ = t;
  ansicht_schritt_ = anzeigeintervalle[i].beschriftung;
  ansicht_laenge_ = anzeigeintervalle[i].laenge;
  // Axis and drawing are only flagged here, and the queued zeichnen applies them.
  achse_ausstehend_ = true;

  // A point exactly at the start of the interval stays.
  for (auto& puffer : puffer_) puffer.vorne_kuerzen(ansicht_von_);

  zeichnen_ausstehend_ = true;
  // At most one queued call is outstanding. Samples that arrive before it runs only set the flag,
  // and that one call draws them all.
  if (!zeichnen_geplant_) {
    zeichnen_geplant_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          zeichnen_geplant_ = false;
          zeichnen();
        },
        Qt::QueuedConnection);
  }
}

void TFormDiagramm::achse_anwenden() {
  if (!achse_ausstehend_) return;
  achse_ausstehend_ = false;
  // setRange sets both ends at once, so the range never passes through an
  // inverted state. The label step goes first: the axis lays out its labels
  // when the range is set, and does so with the step it has then.
  achse_x_->setTickInterval(ansicht_schritt_);
  achse_x_->setRange(ansicht_von_, ansicht_bis_);
  // The hidden axis spans the interval's length, matching the points that serie_zeichnen makes
  // relative to achse_x_'s minimum.
  achse_serien_->setRange(0, ansicht_bis_ - ansicht_von_);
}

void TFormDiagramm::zeichnen() {
  achse_anwenden();
  // The axis is applied first, even when no drawing is pending.
  if (!zeichnen_ausstehend_) return;
  zeichnen_ausstehend_ = false;
  alle_zeichnen();
}

void TFormDiagramm::serie_zeichnen(Serie s) {
  if (!serien_[s]->isVisible()) return;  // drawn when it is shown again
  // The axis is applied first so that achse_x_->min() below is the current start when it serves as
  // the points' origin.
  achse_anwenden();
  // One column per pixel of the plot, on the grid of the shown interval.
  puffer_[s].spaltenbreite_setzen(spalten_ > 0 ? ansicht_laenge_ / spalten_ : 0);
  // For example, 10 s over 600 columns gives 1/60 s per column, and with no columns the width is
  // 0. reduktion fills the reused reduziert_, which then replaces the series' points in one call.
  puffer_[s].reduktion(reduziert_, achse_x_->min());
  serien_[s]->replace(reduziert_);
}

void TFormDiagramm::alle_zeichnen() {
  // Before the first layout the column count is unknown, so it is measured first.
  if (spalten_ == 0) spalten_pruefen();
  for (int s = 0; s < serien_anzahl; ++s) serie_zeichnen(static_cast<Serie>(s));
}

void TFormDiagramm::spalten_pruefen() {
  // Rounding up gives a fractional plot width a column for its last partial pixel. Before layout,
  // while the plot width is still zero, the view's width is used instead.
  const int breite = static_cast<int>(std::ceil(chart_->plotArea().width()));
  const int spalten = breite > 0 ? breite : ChartZeitdarstellung->width();
  // An unchanged column count means no redraw, so a relayout that keeps the width does not redraw
  // everything.
  if (spalten == spalten_) return;
  spalten_ = spalten;
  alle_zeichnen();
}

void TFormDiagramm::sichtbarkeit_setzen(bool schleife_b, bool sichtbar) {
  // The three series of one loop lie one after another, starting at a_delta or b_delta.
  const int erste = schleife_b ? b_delta : a_delta;
  for (int s = erste; s < erste + 3; ++s) {
    if (serien_[s]->isVisible() == sichtbar) continue;
    serien_[s]->setVisible(sichtbar);
    // Hidden series are skipped while drawing, so a series that is shown again is redrawn at once
    // instead of keeping old points.
    if (sichtbar) serie_zeichnen(static_cast<Serie>(s));
  }
}

void TFormDiagramm::ButtonRunClick() {
  // Toggles the diagram, and the old running state becomes the new abfrage_aktiv. Polling is
  // therefore off while the diagram runs and back on when it stops.
  const bool lief = abfrage.diagramm_laeuft;
  abfrage.abfrage_aktiv = lief;
  abfrage.diagramm_laeuft = !lief;
  ButtonRun->setText(abfrage.diagramm_laeuft ? QStringLiteral("Stop") : QStringLiteral("Run"));
}

void TFormDiagramm::ButtonClearClick() {
  // Clears the store, the buffers and the chart series; the running state stays as it is.
  aufzeichnung_.leeren();
  for (int s = 0; s < serien_anzahl; ++s) {
    puffer_[s].leeren();
    serien_[s]->clear();
  }
  // Visibility is set again from the check boxes. Only a series whose state differs is changed,
  // and it is drawn when shown.
  sichtbarkeit_setzen(false, CheckBoxSchleifeA->isChecked());
  sichtbarkeit_setzen(true, CheckBoxSchleifeB->isChecked());
  // The ticks restart, so the next sample lies one step after 0.
  diagramm_takte_ = 0;
}

void TFormDiagramm::CheckBoxSchleifeAClick() {
  sichtbarkeit_setzen(false, CheckBoxSchleifeA->isChecked());
}

void TFormDiagramm::CheckBoxSchleifeBClick() {
  sichtbarkeit_setzen(true, CheckBoxSchleifeB->isChecked());
}

void TFormDiagramm::ButtonFertigClick() {
  // Stops the diagram and resumes polling before closing. The recording itself is kept.
  abfrage.diagramm_laeuft = false;
  abfrage.abfrage_aktiv = true;
  ButtonRun->setText(QStringLiteral("Run"));
  close();
}

QImage TFormDiagramm::chart_bild() {
  // Applies any pending axis or drawing first, so the picture shows the latest samples rather than
  // the state before the queued call.
  zeichnen();
  QImage bild(ChartZeitdarstellung->size(), QImage::Format_RGB32);
  bild.fill(Qt::white);
  QPainter maler(&bild);
  // The call is qualified because QGraphicsView's own render draws only the scene, while QWidget's
  // draws the view as it appears.
  ChartZeitdarstellung->QWidget::render(&maler);
  return bild;
}

QByteArray TFormDiagramm::chart_svg() {
  zeichnen();
  QByteArray daten;
  QBuffer puffer(&daten);
  // The buffer writes straight into daten.
  puffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&puffer);
  svg.setSize(ChartZeitdarstellung->size());
  svg.setViewBox(QRect(QPoint(0, 0), ChartZeitdarstellung->size()));
  svg.setTitle(chart_->title());
  QPainter maler(&svg);
  ChartZeitdarstellung->QWidget::render(&maler);
  // Ending the painter finishes the SVG into daten, so it must happen before daten is returned.
  maler.end();
  return daten;
}

std::array<QString, TFormDiagramm::serien_anzahl> TFormDiagramm::serien_namen() const {
  std::array<QString, serien_anzahl> namen;
  for (int s = 0; s < serien_anzahl; ++s) namen[s] = serien_[s]->name();
  return namen;
}

std::string TFormDiagramm::aufzeichnung_csv() const {
  // Writes the whole recording from its first sample, whatever part is shown.
  return aufzeichnung_text(aufzeichnung_, 0, aufzeichnung_.anzahl(), serien_namen(), csv_format);
}

std::string TFormDiagramm::intervall_text() const {
  // Every buffer holds the same samples: they are trimmed at the same time.
  const t_serienpuffer& p = puffer_[a_delta];
  // Writes only the samples still in the shown interval, tab-separated and without a BOM.
  return aufzeichnung_text(aufzeichnung_, p.erster(), p.ende(), serien_namen(), tabulator_format);
}

QString TFormDiagramm::im_speicherordner(const QString& name) const {
  // An empty save folder means the current working directory.
  return speicherordner.isEmpty() ? QDir::current().absoluteFilePath(name)
                                  : QDir(speicherordner).absoluteFilePath(name);
}

bool TFormDiagramm::aufzeichnung_speichern(const QString& pfad) {
  try {
    // Any failure of datei::ersetzen arrives as an exception and becomes an error box with its
    // text. The result tells the caller whether the file was written.
    datei::ersetzen(QDir::toNativeSeparators(pfad).toStdString(), aufzeichnung_csv());
  } catch (const std::exception& e) {
    fehler_melden(QStringLiteral("Die Aufzeichnung konnte nicht als CSV gespeichert werden.\n%1")
                      .arg(QString::fromUtf8(e.what())));
    return false;
  }
  return true;
}

void TFormDiagramm::AufzeichnungSpeichernClick() {
  // Samples that come in while the dialog is open are written as well.
  const QString pfad =
      datei_fragen(im_speicherordner(diagramm_dateiname(uhr(), QStringLiteral("csv"))));
  // An empty path means the dialog was cancelled, and nothing is written.
  if (pfad.isEmpty()) return;
  aufzeichnung_speichern(pfad);
}

void TFormDiagramm::ButtonChart2ClipboardClick() {
  const QImage bild = chart_bild();
  // setMimeData hands ownership of the QMimeData to the clipboard, so it is not deleted here.
  auto* mime = new QMimeData;
  // The same chart goes out twice: as SVG and as the raster image.
  mime->setData(QStringLiteral("image/svg+xml"), chart_svg());
  mime->setImageData(bild);
  // The values beside the pictures: a spreadsheet takes the text, a
  // drawing program a picture.
  mime->setText(QString::fromStdString(intervall_text()));
  QApplication::clipboard()->setMimeData(mime);

  // A second name from the clock, which can differ from the CSV name in its milliseconds.
  const QString name = diagramm_dateiname(uhr());
  // Without a save folder the name stays relative to the working directory.
  const QString pfad = speicherordner.isEmpty() ? name : QDir(speicherordner).filePath(name);
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a write that
  // fails leaves any existing bitmap untouched.
  QSaveFile datei(pfad);
  QString fehler;
  if (!datei.open(QIODevice::WriteOnly)) {
    fehler = datei.errorString();
  } else {
    QImageWriter schreiber(&datei, "bmp");
    if (!schreiber.write(bild))
      fehler = schreiber.errorString();
    else if (!datei.commit())
      fehler = datei.errorString();
  }
  // By this point the clipboard is already set; only the file error is reported, with the absolute
  // path.
  if (!fehler.isEmpty()) {
    fehler_melden(QStringLiteral("Das Diagramm konnte nicht als Bitmap gespeichert werden:\n%1\n%2")
                      .arg(QDir::toNativeSeparators(QFileInfo(pfad).absoluteFilePath()), fehler));
    return;
  }
  // This box appears only when both the clipboard and the bitmap file succeeded.
  info_melden(
      QStringLiteral("Das Diagramm wurde in die Zwischenablage kopiert und\r"
                     "als Bitmap im Programmverzeichnis gespeichert."));
}

}  // namespace quva
