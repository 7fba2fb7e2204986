#pragma once
// The diagram window: records how the frequencies of loops A and B move away
// from their references, with the switching thresholds, against time.
//
// Every sample since the recording began is kept in one compact store (what
// "Clear" empties and what the CSV file and the clipboard text are written
// from); one buffer per series marks the samples of the shown interval (what
// the trimming and hidden series act on). A series on the chart only gets a
// per-pixel-column reduction of its buffer (first, lowest, highest and last
// point of each column), so one sample costs the same at 36,000 points as at
// 360 while every spike and edge stays visible.

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/quva_usb.h"
#include "ui/diagramm/aufzeichnung.h"
#include "ui/diagramm/serienpuffer.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

namespace quva {

// Sensitivity divider by a loop's level (bits 4-5 of its status word).
inline constexpr std::array<uint16_t, 4> schwellen_teiler = {400, 1800, 5000, 12800};

struct t_anzeigeintervall {
  double laenge;        // shown interval L in seconds
  double beschriftung;  // label step in seconds
};
// By the index of "Anzeigeintervall".
inline constexpr std::array<t_anzeigeintervall, 8> anzeigeintervalle = {
    {{10, 1}, {20, 2}, {50, 5}, {120, 12}, {300, 30}, {900, 90}, {1800, 180}, {3600, 360}}};

// Switching thresholds of one loop in hertz (deviations, negative for a
// non-zero reference; both 0 for a reference period of 0).
struct t_schwellen {
  double ein = 0;
  double aus = 0;
};
t_schwellen schwellen_berechnen(uint32_t ref_periode, uint32_t status, double f_ref);

// Day count of a date with 1 January of the year 1 as day 1.
qint64 tag_nummer(const QDate& datum);
// "QUVA-Diagramm_" + day count + "_" + milliseconds since midnight + "." +
// the extension ("bmp" for the picture, "csv" for the recording).
QString diagramm_dateiname(const QDateTime& zeitpunkt,
                           const QString& endung = QStringLiteral("bmp"));

class TFormDiagramm : public QWidget {
  Q_OBJECT

 public:
  // The series in their order on the chart.
  enum Serie {
    a_delta,
    a_schwelle_ein,
    a_schwelle_aus,
    b_delta,
    b_schwelle_ein,
    b_schwelle_aus,
    serien_anzahl
  };

  explicit TFormDiagramm(QWidget* parent = nullptr);
  ~TFormDiagramm() override;

  // Adds one sample at the next time step. Called by the periods hook only
  // while a recording runs; reads the sensitivity levels from the device
  // data (geraet.tele_status).
  void diagramm_messpunkt(double dA, double dB, double fA_ref, double fB_ref, uint32_t ref_a,
                          uint32_t ref_b) {
    diagramm_messpunkt(dA, dB, fA_ref, fB_ref, ref_a, ref_b, geraet.tele_status.status_a,
                       geraet.tele_status.status_b);
  }
  // The same with the two status words given.
  void diagramm_messpunkt(double dA, double dB, double fA_ref, double fB_ref, uint32_t ref_a,
                          uint32_t ref_b, uint32_t status_a, uint32_t status_b);

  // Brings the chart up to date with the samples added so far: the time
  // axis and the reduced series. Runs by itself from the event loop after
  // samples came in (several samples before one turn of the loop are drawn
  // once); call it to draw at once.
  void zeichnen();

  // Selected entry of "Abtastrate" (index into abtast_teiler), read by the
  // main window's 50 ms tick.
  int abtastrate_index() const;

  // Time of the newest sample in seconds.
  double diagramm_zeit() const { return sekunden(diagramm_takte_); }

  // Every sample of the shown interval of one series.
  std::vector<QPointF> punkte(Serie s) const { return puffer_[s].punkte(); }
  // Every sample since the recording began (the last "Clear").
  const t_aufzeichnung& aufzeichnung() const { return aufzeichnung_; }
  // The series' titles, as the legend shows them.
  std::array<QString, serien_anzahl> serien_namen() const;

  // The recording as CSV text, and the shown interval's samples as
  // tab-separated text (what "-> Clipboard" puts beside the pictures).
  std::string aufzeichnung_csv() const;
  std::string intervall_text() const;
  // Writes the recording as CSV to `pfad` (through a temporary file in the
  // same folder, renamed when complete). A failure shows fehler_melden and
  // leaves the recording as it is. True when written.
  bool aufzeichnung_speichern(const QString& pfad);
  // "Aufzeichnung als CSV speichern …" (context menu of the chart, Ctrl+S):
  // asks for the file, proposing QUVA-Diagramm_<day>_<ms>.csv in the
  // working folder, and writes it.
  void AufzeichnungSpeichernClick();
  // A series on the chart: the reduction of its samples, x measured from the
  // start of the shown time range.
  QLineSeries* serie(Serie s) const { return serien_[s]; }
  QChart* chart() const { return chart_; }
  QValueAxis* achse_zeit() const { return achse_x_; }
  QValueAxis* achse_hz() const { return achse_y_; }

  // The chart as drawn, at the chart's size: a bitmap and an SVG picture.
  QImage chart_bild();
  QByteArray chart_svg();

  // Where "-> Clipboard" reports; by default message boxes. Tests replace
  // them so nothing blocks.
  std::function<void(const QString& text)> info_melden;
  std::function<void(const QString& text)> fehler_melden;
  // Asks where to save the recording, proposing `vorschlag` (a full path);
  // empty when the user cancels. By default a file dialog.
  std::function<QString(const QString& vorschlag)> datei_fragen;
  // The clock for the file names and the samples' wall-clock times; by
  // default the local time.
  std::function<QDateTime()> uhr;
  // Folder for the bitmap and the proposed CSV file; empty is the working
  // directory.
  QString speicherordner;

  QChartView* ChartZeitdarstellung = nullptr;
  QLabel* LabelFreqA = nullptr;
  QLabel* LabelFreqB = nullptr;
  QCheckBox* CheckBoxSchleifeA = nullptr;
  QCheckBox* CheckBoxSchleifeB = nullptr;
  QComboBox* ComboBoxAbtastrate = nullptr;
  QComboBox* ComboBoxIntervall = nullptr;
  QPushButton* ButtonRun = nullptr;
  QPushButton* ButtonClear = nullptr;
  QPushButton* ButtonChart2Clipboard = nullptr;
  QPushButton* ButtonFertig = nullptr;

  void ButtonRunClick();
  void ButtonClearClick();
  void ButtonFertigClick();
  void ButtonChart2ClipboardClick();
  void CheckBoxSchleifeAClick();
  void CheckBoxSchleifeBClick();

 private:
  QString im_speicherordner(const QString& name) const;
  void sichtbarkeit_setzen(bool schleife_b, bool sichtbar);
  void achse_anwenden();
  void serie_zeichnen(Serie s);
  void alle_zeichnen();
  void spalten_pruefen();

  QChart* chart_ = nullptr;
  QValueAxis* achse_x_ = nullptr;
  QValueAxis* achse_y_ = nullptr;
  QValueAxis* achse_serien_ = nullptr;  // hidden; the series' x is time - shown start
  std::array<QLineSeries*, serien_anzahl> serien_{};
  t_aufzeichnung aufzeichnung_;
  std::array<t_serienpuffer, serien_anzahl> puffer_;
  QList<QPointF> reduziert_;  // reused for every series
  int spalten_ = 0;
  // The time is counted in 50 ms ticks, of which every sample step is a whole
  // number: adding up the steps in seconds would drift (0.1 is no binary
  // fraction), and a point exactly at the start of the interval would then
  // be trimmed now and then.
  static double sekunden(int64_t takte) { return takte_in_sekunden(takte); }
  int64_t diagramm_takte_ = 0;
  double ansicht_von_ = 0;  // shown time range and label step after the last sample
  double ansicht_bis_ = 0;
  double ansicht_schritt_ = 0;
  double ansicht_laenge_ = anzeigeintervalle[0].laenge;
  bool achse_ausstehend_ = false;
  bool zeichnen_ausstehend_ = false;
  bool zeichnen_geplant_ = false;
};

}  // namespace quva
