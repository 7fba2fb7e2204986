#pragma once
// A read-only log that keeps every line for as long as the program runs.
//
// A QPlainTextEdit holds each line as a text block with its own layout, some
// 750 bytes a line: a log that takes twenty lines a second grows by gigabytes
// in a week. TMemo keeps the lines as UTF-8 in large blocks with one offset a
// line and lays out only the lines in view, so a line costs little more than
// its own bytes and appending stays cheap however long the log is. Scrolling,
// selecting with mouse and keyboard, select-all and copy work as in a text
// field.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <QTextLayout>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quva {

// The lines of a log: UTF-8 text in blocks of 256 KiB (a longer line gets a
// block of its own), a line never split over two blocks, and the start of
// each line within its block. Nothing grows by doubling, so the store holds
// the text's bytes, four bytes a line and less than one block besides.
class ZeilenSpeicher {
 public:
  void anhaengen(std::string_view zeile);
  void leeren();

  std::size_t size() const { return anfang_.size(); }
  bool empty() const { return anfang_.empty(); }
  std::string_view zeile(std::size_t i) const;

  // Bytes of text held (without line ends), and bytes the store has taken
  // from the heap for it (text blocks and line offsets).
  std::size_t text_bytes() const { return text_bytes_; }
  std::size_t speicher_bytes() const;
  // Length in bytes of the longest line.
  std::size_t laengste_zeile() const { return laengste_; }

 private:
  static constexpr std::size_t block_groesse = 256 * 1024;
  struct Block {
    std::unique_ptr<char[]> daten;
    std::size_t kapazitaet = 0;
    std::size_t belegt = 0;
    std::size_t erste_zeile = 0;
  };
  std::size_t block_von(std::size_t zeile) const;

  std::vector<Block> bloecke_;
  // Start of each line within its block. A deque grows in small pieces and
  // never copies what it holds.
  std::deque<uint32_t> anfang_;
  std::size_t text_bytes_ = 0;
  std::size_t laengste_ = 0;
};

class TMemo : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TMemo(QWidget* parent = nullptr);
  ~TMemo() override;

  // Appends one line (UTF-8). Line breaks in the text start further lines,
  // a CR before them is dropped. When the view showed the end of the log it
  // follows the new line.
  void zeile_anhaengen(std::string_view utf8);
  void appendPlainText(const QString& text);
  void clear();

  int zeilenzahl() const { return static_cast<int>(zeilen_.size()); }
  QString zeile(int i) const;
  // Every line, joined by "\n".
  QString toPlainText() const;
  const ZeilenSpeicher& zeilen() const { return zeilen_; }

  // Long lines wrap at the width of the view (true) or run on under a
  // horizontal scroll bar (false, the default).
  void setZeilenumbruch(bool an);
  bool zeilenumbruch() const { return umbruch_; }

  // The log is always read-only; kept for the callers of a text field.
  bool isReadOnly() const { return true; }

  // The selection as text, lines joined by "\n"; empty without selection.
  QString markierter_text() const;
  bool hat_markierung() const { return anker_ != cursor_; }
  void alles_markieren();
  // Puts the selection on the clipboard.
  void kopieren() const;

  // Index of the first line in view.
  int erste_sichtbare_zeile() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  // A place in the log: line and UTF-16 position within the line's text.
  struct Stelle {
    int zeile = 0;
    int spalte = 0;
    friend bool operator==(const Stelle&, const Stelle&) = default;
    friend auto operator<=>(const Stelle& a, const Stelle& b) {
      return a.zeile != b.zeile ? a.zeile <=> b.zeile : a.spalte <=> b.spalte;
    }
  };

  void nachfuehren_planen();
  // Brings the scroll bars in line with the lines and the view's size.
  void bereich_nachfuehren();
  int rand() const { return 4; }
  int zeilenhoehe() const;
  int textbreite() const;
  // Lays out line i in `layout`; returns its height in pixels.
  int layout_fuer(int i, QTextLayout& layout) const;
  // The layout of line i, kept while the line stays in view: a new line
  // at the end shifts the view by one line and needs one new layout.
  const QTextLayout& layout_von(int i) const;
  void layouts_verwerfen() const { layouts_.clear(); }
  int hoehe_von(int i) const;
  Stelle stelle_bei(QPoint p) const;
  void sichtbar_machen(Stelle s);
  void cursor_setzen(Stelle s, bool markieren);
  void markierung_fuer_auswahlpuffer() const;
  int laenge_von(int i) const { return static_cast<int>(zeile(i).size()); }

  ZeilenSpeicher zeilen_;
  bool umbruch_ = false;
  bool nachfuehren_geplant_ = false;
  Stelle anker_;
  Stelle cursor_;
  bool ziehen_ = false;
  QPoint letzte_maus_;
  QBasicTimer rollen_;
  struct Gelegt {
    int zeile;
    std::unique_ptr<QTextLayout> layout;
  };
  mutable std::vector<Gelegt> layouts_;
};

}  // namespace quva
