/*
 * Stores a log's lines as packed UTF-8 in ZeilenSpeicher and shows them through TMemo, a scroll
 * area that lays out only the lines it paints. Appending writes to the store and queues a single
 * bereich_nachfuehren, which sets the vertical bar in lines (its value is the first line in view)
 * and the horizontal bar in pixels. The paint, mouse-press and key handlers and sichtbar_machen
 * run that update first while it is pending, so they read current ranges. Line layouts are cached
 * in layouts_ and dropped when the font, wrapping or width changes. The selection spans anker_ to
 * cursor_, in either order.
 */
#include "ui/fenster/memo.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cstring>

namespace quva {

// ---- ZeilenSpeicher -------------------------------------------------------------

void ZeilenSpeicher::anhaengen(std::string_view zeile) {
  // A new block opens whenever the line does not fit in what is left of the last one, so a line is
  // never split: with 100 bytes left, a 300-byte line starts a fresh block and those 100 bytes
  // stay unused.
  if (bloecke_.empty() || bloecke_.back().kapazitaet - bloecke_.back().belegt < zeile.size()) {
    Block b;
    // A line longer than block_groesse gets a block of exactly its size; that block is then full,
    // so the next line opens another.
    b.kapazitaet = std::max(block_groesse, zeile.size());
    b.daten = std::make_unique_for_overwrite<char[]>(b.kapazitaet);
    // erste_zeile is the index this block's first line will get; block_von searches on it, which
    // relies on blocks being appended in line order.
    b.erste_zeile = anfang_.size();
    bloecke_.push_back(std::move(b));
  }
  Block& b = bloecke_.back();
  // memcpy must not be handed the null pointer that an empty view may carry, even with a size of
  // zero.
  if (!zeile.empty()) std::memcpy(b.daten.get() + b.belegt, zeile.data(), zeile.size());
  // The offset counts from the start of the line's own block, not from the start of the text.
  anfang_.push_back(static_cast<uint32_t>(b.belegt));
  b.belegt += zeile.size();
  text_bytes_ += zeile.size();
  // Characters, not bytes: the widest line decides the horizontal scroll room.
  std::size_t zeichen = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte letter such
  // as C3 A9 counts once.
  for (const char c : zeile) zeichen += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  laengste_ = std::max(laengste_, zeichen);
}

// clear() alone may keep the vector's and the deque's storage; shrink_to_fit asks for the vector's
// back, and the swap with an empty deque frees the deque's pieces.
void ZeilenSpeicher::leeren() {
  bloecke_.clear();
  bloecke_.shrink_to_fit();
  std::deque<uint32_t>().swap(anfang_);
  text_bytes_ = 0;
  laengste_ = 0;
}

std::size_t ZeilenSpeicher::block_von(std::size_t zeile) const {
  const auto it = std::upper_bound(bloecke_.begin(), bloecke_.end(), zeile,
                                   [](std::size_t z, const Block& b) { return z < b.erste_zeile; });
  return static_cast<std::size_t>(it - bloecke_.begin()) - 1;
}

std::string_view ZeilenSpeicher::zeile(std::size_t i) const {
  // An index past the end yields an empty view rather than an error.
  if (i >= anfang_.size()) return {};
  const std::size_t b = block_von(i);
  const Block& block = bloecke_[b];
  // A line ends where the next one starts, unless it is the last line of all or the next line
  // opened a new block; it then ends at the block's filled end.
  const bool letzte_im_block =
      i + 1 == anfang_.size() || (b + 1 < bloecke_.size() && bloecke_[b + 1].erste_zeile == i + 1);
  const std::size_t ende = letzte_im_block ? block.belegt : anfang_[i + 1];
  return {block.daten.get() + anfang_[i], ende - anfang_[i]};
}

std::size_t ZeilenSpeicher::speicher_bytes() const {
  // Counts capacity rather than use: the whole Block array and every block's full size.
  std::size_t n = bloecke_.capacity() * sizeof(Block);
  for (const Block& b : bloecke_) n += b.kapazitaet;
  // libstdc++ keeps a deque in pieces of 512 bytes plus a table of them.
  const std::size_t stuecke = anfang_.size() * sizeof(uint32_t) / 512 + 1;
  return n + stuecke * (512 + sizeof(void*));
}

// ---- TMemo -------------------------------------------------------------------------

TMemo::TMemo(QWidget* parent) : QAbstractScrollArea(parent) {
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  // The vertical bar counts lines, not pixels, so one step scrolls one line.
  verticalScrollBar()->setSingleStep(1);
}

TMemo::~TMemo() = default;

// Each '\n' ends a line and whatever follows the last one, even nothing, becomes a line too:
// "a\nb\n" appends "a", "b" and "".
void TMemo::zeile_anhaengen(std::string_view utf8) {
  for (;;) {
    const std::size_t nl = utf8.find('\n');
    std::string_view teil = utf8.substr(0, nl);
    // A CR is dropped only when a '\n' follows it; a CR at the very end of the text stays.
    if (!teil.empty() && teil.back() == '\r' && nl != std::string_view::npos) teil.remove_suffix(1);
    zeilen_.anhaengen(teil);
    if (nl == std::string_view::npos) break;
    utf8.remove_prefix(nl + 1);
  }
  // Scroll bars and the following of the end are brought up to date once
  // the event loop runs, not for every line of a burst.
  nachfuehren_planen();
  // Repaints so that a new line already in view shows up.
  viewport()->update();
}

void TMemo::appendPlainText(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  zeile_anhaengen(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// Cached layouts are keyed by line index and would belong to other lines once new lines arrive, so
// they go along with the text.
void TMemo::clear() {
  zeilen_.leeren();
  layouts_verwerfen();
  anker_ = cursor_ = {};
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  // Run at once rather than queued, so the ranges are zero as soon as clear returns.
  bereich_nachfuehren();
  viewport()->update();
}

QString TMemo::zeile(int i) const {
  // A negative index returns an empty string before it would be cast to size_t.
  if (i < 0) return {};
  const std::string_view z = zeilen_.zeile(static_cast<std::size_t>(i));
  return QString::fromUtf8(z.data(), static_cast<qsizetype>(z.size()));
}

QString TMemo::toPlainText() const {
  QString text;
  // One UTF-8 byte never yields more than one UTF-16 unit, so bytes plus one separator a line is
  // an upper bound.
  text.reserve(static_cast<qsizetype>(zeilen_.text_bytes() + zeilen_.size()));
  for (int i = 0; i < zeilenzahl(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += zeile(i);
  }
  return text;
}

void TMemo::setZeilenumbruch(bool an) {
  // Wrapping changes every line's height, so the layouts are rebuilt; while wrapping, lines never
  // run past the width and the horizontal bar is hidden.
  umbruch_ = an;
  layouts_verwerfen();
  setHorizontalScrollBarPolicy(an ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  horizontalScrollBar()->setValue(0);
  bereich_nachfuehren();
  viewport()->update();
}

int TMemo::erste_sichtbare_zeile() const { return verticalScrollBar()->value(); }

void TMemo::nachfuehren_planen() {
  // The flag lets a burst of appends queue only one call; bereich_nachfuehren clears it when it
  // runs.
  if (nachfuehren_geplant_) return;
  nachfuehren_geplant_ = true;
  QMetaObject::invokeMethod(
      this, [this] { bereich_nachfuehren(); }, Qt::QueuedConnection);
}

// At least 1, so the divisions by the line height in bereich_nachfuehren and stelle_bei never
// divide by zero.
int TMemo::zeilenhoehe() const { return std::max(1, fontMetrics().lineSpacing()); }

int TMemo::textbreite() const { return std::max(1, viewport()->width() - 2 * rand()); }

// Each QTextLine is one row placed at a multiple of the line height rather than at its own height,
// so hoehe_von, stelle_bei and paintEvent can map pixels to rows by division. An empty line still
// takes one row.
int TMemo::layout_fuer(int i, QTextLayout& layout) const {
  layout.setText(zeile(i));
  layout.setFont(font());
  QTextOption option;
  option.setWrapMode(umbruch_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  layout.setTextOption(option);
  const int lh = zeilenhoehe();
  int y = 0;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // Without wrapping, a width of 1e7 pixels keeps the whole line in one row.
    line.setLineWidth(umbruch_ ? textbreite() : 1e7);
    line.setPosition(QPointF(0, y));
    y += lh;
  }
  layout.endLayout();
  return std::max(y, lh);
}

const QTextLayout& TMemo::layout_von(int i) const {
  // The returned reference stays valid until the cache is cleared or trimmed by paintEvent; the
  // layouts sit behind unique_ptr, so growing the vector does not move them.
  for (const Gelegt& g : layouts_)
    if (g.zeile == i) return *g.layout;
  // More than a screenful of lines kept means the view has moved on.
  if (layouts_.size() > 256) layouts_.clear();
  auto layout = std::make_unique<QTextLayout>();
  layout_fuer(i, *layout);
  layouts_.push_back({i, std::move(layout)});
  return *layouts_.back().layout;
}

int TMemo::hoehe_von(int i) const {
  // Without wrapping every line is one row high, so no layout is built; this keeps
  // bereich_nachfuehren cheap however long the log is.
  if (!umbruch_) return zeilenhoehe();
  const QTextLayout& layout = layout_von(i);
  return std::max(1, layout.lineCount()) * zeilenhoehe();
}

void TMemo::bereich_nachfuehren() {
  nachfuehren_geplant_ = false;
  QScrollBar* v = verticalScrollBar();
  // Read before the range changes: a view at the end follows new lines, so with the maximum at 100
  // and the value at 100, three new lines move both to 103.
  const bool am_ende = v->value() >= v->maximum();
  const int n = zeilenzahl();
  const int hoehe = std::max(1, viewport()->height() - rand());
  int passen = 0;  // lines that fit in view at the end of the log
  if (!umbruch_) {
    // For example, a viewport 200 pixels high less the 4-pixel margin leaves 196; with a line
    // spacing of 16, 12 lines fit.
    passen = std::max(1, hoehe / zeilenhoehe());
  } else {
    // Sums heights from the last line backwards until the view is full; a single line taller than
    // the view still counts as one.
    for (int i = n - 1, h = 0; i >= 0; --i) {
      h += hoehe_von(i);
      if (h > hoehe) break;
      ++passen;
    }
    passen = std::max(1, passen);
  }
  v->setPageStep(passen);
  // The top line can go up to n - passen, so the last value shows the last page: 50 lines with 12
  // fitting give 0..38.
  v->setRange(0, std::max(0, n - passen));
  if (am_ende) v->setValue(v->maximum());

  QScrollBar* h = horizontalScrollBar();
  if (umbruch_) {
    h->setRange(0, 0);
  } else {
    // The width is estimated from the advance of 'M' times the longest line's count. For example,
    // 120 characters at 8 pixels give 121 * 8 + 8 = 976, so a 600-pixel view gets a range of
    // 0..376. The clamp keeps the value within int.
    const int zeichen = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    const auto breite = static_cast<qint64>(zeilen_.laengste_zeile() + 1) * zeichen + 2 * rand();
    h->setRange(0, static_cast<int>(std::clamp<qint64>(breite - viewport()->width(), 0, 1 << 30)));
    h->setPageStep(viewport()->width());
    h->setSingleStep(zeichen);
  }
}

void TMemo::paintEvent(QPaintEvent*) {
  // A queued update may still be pending; the scroll value must be current before lines are
  // placed.
  if (nachfuehren_geplant_) bereich_nachfuehren();
  QPainter p(viewport());
  p.setPen(palette().color(QPalette::Text));
  // Stelle orders by line, then column, so a selection dragged backwards is normalised here.
  const Stelle von = std::min(anker_, cursor_);
  const Stelle bis = std::max(anker_, cursor_);
  const int x0 = rand() - (umbruch_ ? 0 : horizontalScrollBar()->value());
  int y = rand();
  const int erste = erste_sichtbare_zeile();
  int i = erste;
  // The loop stops at the first line starting below the bottom; i is then one past the last line
  // painted.
  for (; i < zeilenzahl() && y < viewport()->height(); ++i) {
    const QTextLayout& layout = layout_von(i);
    const int h = std::max(1, layout.lineCount()) * zeilenhoehe();
    QList<QTextLayout::FormatRange> markiert;
    if (hat_markierung() && i >= von.zeile && i <= bis.zeile) {
      QTextLayout::FormatRange r;
      // FormatRange positions are UTF-16 offsets into the line's text, which is exactly what
      // Stelle columns are.
      r.start = i == von.zeile ? von.spalte : 0;
      r.length = (i == bis.zeile ? bis.spalte : static_cast<int>(layout.text().size())) - r.start;
      r.format.setBackground(palette().brush(QPalette::Highlight));
      r.format.setForeground(palette().brush(QPalette::HighlightedText));
      markiert.append(r);
      if (i < bis.zeile && layout.lineCount() > 0) {
        // The line end belongs to the selection too: a blank's width of it.
        const QTextLine letzte = layout.lineAt(layout.lineCount() - 1);
        p.fillRect(QRectF(x0 + letzte.naturalTextWidth(), y + letzte.y(),
                          fontMetrics().horizontalAdvance(QLatin1Char(' ')), zeilenhoehe()),
                   palette().brush(QPalette::Highlight));
      }
    }
    layout.draw(&p, QPointF(x0, y), markiert);
    y += h;
  }
  // Trims the cache to the lines just painted, so appending a line that shifts the view by one
  // needs only one new layout.
  std::erase_if(layouts_, [&](const Gelegt& g) { return g.zeile < erste || g.zeile >= i; });
}

void TMemo::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // Wrapped lines depend on the view's width; unwrapped layouts do not.
  if (umbruch_) layouts_verwerfen();
  bereich_nachfuehren();
}

void TMemo::showEvent(QShowEvent* e) {
  QAbstractScrollArea::showEvent(e);
  bereich_nachfuehren();
}

void TMemo::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange) {
    viewport()->setFont(font());
    // Layouts and the metrics used for heights and widths follow the font, so both are rebuilt.
    layouts_verwerfen();
    bereich_nachfuehren();
  }
}

// Paint reads the scroll values itself, so scrolling needs only a repaint, with no pixel copy.
void TMemo::scrollContentsBy(int, int) { viewport()->update(); }

// Walks down from the first line in view, summing heights until the point lies above a line's
// bottom, then picks the row by dividing the offset by the line height. Points below the text fall
// to the last line.
TMemo::Stelle TMemo::stelle_bei(QPoint p) const {
  const int n = zeilenzahl();
  if (n == 0) return {};
  const int x0 = rand() - (umbruch_ ? 0 : horizontalScrollBar()->value());
  int y = rand();
  for (int i = erste_sichtbare_zeile(); i < n; ++i) {
    const QTextLayout& layout = layout_von(i);
    const int h = std::max(1, layout.lineCount()) * zeilenhoehe();
    if ((p.y() < y + h || i == n - 1) && layout.lineCount() > 0) {
      const int reihe = std::clamp((p.y() - y) / zeilenhoehe(), 0, layout.lineCount() - 1);
      const QTextLine line = layout.lineAt(reihe);
      // A point above the view, as while dragging past the top, maps to the first row of the first
      // visible line at the mouse's x.
      if (p.y() < y && reihe == 0) return {i, line.xToCursor(p.x() - x0)};
      if (p.y() >= y + h && i == n - 1) return {i, static_cast<int>(layout.text().size())};
      return {i, line.xToCursor(p.x() - x0)};
    }
    y += h;
  }
  // Reached only when the last line has no laid-out row.
  return {n - 1, laenge_von(n - 1)};
}

// Scrolls only as far as needed: up to make s the top line, or down to the lowest top line that
// still ends with s inside the view.
void TMemo::sichtbar_machen(Stelle s) {
  if (nachfuehren_geplant_) bereich_nachfuehren();
  QScrollBar* v = verticalScrollBar();
  if (s.zeile < v->value()) {
    v->setValue(s.zeile);
  } else {
    // The first line to show so that line s ends inside the view.
    const int hoehe = std::max(1, viewport()->height() - rand());
    int erste = s.zeile;
    // For example, with 196 pixels and rows of 16, s = 50 keeps adding lines above it until 12
    // fit, giving erste = 39.
    for (int h = hoehe_von(s.zeile); erste > 0;) {
      const int davor = hoehe_von(erste - 1);
      if (h + davor > hoehe) break;
      h += davor;
      --erste;
    }
    if (v->value() < erste) v->setValue(erste);
  }
  if (!umbruch_) {
    const QTextLayout& layout = layout_von(s.zeile);
    // Without wrapping a line is a single row, so row 0 gives the column's pixel position, in the
    // same unit as the horizontal bar.
    const int x = static_cast<int>(layout.lineAt(0).cursorToX(s.spalte));
    QScrollBar* h = horizontalScrollBar();
    const int breite = textbreite();
    if (x < h->value()) {
      h->setValue(x);
    } else if (x > h->value() + breite - 2) {
      // The 2-pixel slack keeps the cursor column just inside the right edge.
      h->setValue(x - breite + 2);
    }
  }
}

void TMemo::cursor_setzen(Stelle s, bool markieren) {
  cursor_ = s;
  // Without markieren the anchor follows the cursor, which collapses the selection.
  if (!markieren) anker_ = s;
  viewport()->update();
}

void TMemo::alles_markieren() {
  if (zeilenzahl() == 0) return;
  anker_ = {};
  cursor_ = {zeilenzahl() - 1, laenge_von(zeilenzahl() - 1)};
  viewport()->update();
}

QString TMemo::markierter_text() const {
  if (!hat_markierung()) return {};
  const Stelle von = std::min(anker_, cursor_);
  const Stelle bis = std::max(anker_, cursor_);
  QString text;
  for (int i = von.zeile; i <= bis.zeile; ++i) {
    const QString z = zeile(i);
    const int a = i == von.zeile ? von.spalte : 0;
    const int e = i == bis.zeile ? bis.spalte : static_cast<int>(z.size());
    if (i > von.zeile) text += QLatin1Char('\n');
    // Only the first and last lines are cut at their columns; lines in between are taken whole.
    text += QStringView(z).mid(a, e - a);
  }
  return text;
}

void TMemo::kopieren() const {
  if (hat_markierung()) QApplication::clipboard()->setText(markierter_text());
}

void TMemo::markierung_fuer_auswahlpuffer() const {
  // X11 pastes the last selection with the middle mouse button.
  QClipboard* c = QApplication::clipboard();
  // Without a primary selection (supportsSelection false) nothing is put anywhere.
  if (c->supportsSelection() && hat_markierung())
    c->setText(markierter_text(), QClipboard::Selection);
}

void TMemo::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(e);
    return;
  }
  if (nachfuehren_geplant_) bereich_nachfuehren();
  // Shift keeps the old anchor and extends the selection; the pending update runs first so
  // stelle_bei sees the current scroll value.
  cursor_setzen(stelle_bei(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
  ziehen_ = true;
  letzte_maus_ = e->position().toPoint();
}

void TMemo::mouseMoveEvent(QMouseEvent* e) {
  // ziehen_ is cleared by a release or a double-click, so later moves with the button held do not
  // change the word selection.
  if (!ziehen_ || !(e->buttons() & Qt::LeftButton)) return;
  letzte_maus_ = e->position().toPoint();
  cursor_setzen(stelle_bei(letzte_maus_), true);
  // Dragging past the top or the bottom keeps scrolling while the mouse
  // stays there.
  const bool draussen = letzte_maus_.y() < 0 || letzte_maus_.y() >= viewport()->height();
  // start() restarts a running timer, so it is started only when idle; each tick in timerEvent
  // scrolls one line.
  if (draussen && !rollen_.isActive()) rollen_.start(50, this);
  if (!draussen) rollen_.stop();
}

void TMemo::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  ziehen_ = false;
  rollen_.stop();
  // On release the finished selection goes to the X11 selection.
  markierung_fuer_auswahlpuffer();
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // A word: the run of letters, digits and underscores under the mouse.
  const Stelle s = stelle_bei(e->position().toPoint());
  const QString z = zeile(s.zeile);
  auto wortzeichen = [&](int k) { return z[k].isLetterOrNumber() || z[k] == QLatin1Char('_'); };
  // The column is clamped to the line's length so that wortzeichen never reads past the text.
  int a = std::min<int>(s.spalte, static_cast<int>(z.size()));
  int b = a;
  while (a > 0 && wortzeichen(a - 1)) --a;
  while (b < z.size() && wortzeichen(b)) ++b;
  anker_ = {s.zeile, a};
  cursor_ = {s.zeile, b};
  // The press before the double-click set ziehen_; clearing it keeps the word selection from being
  // extended by mouse moves.
  ziehen_ = false;
  viewport()->update();
  markierung_fuer_auswahlpuffer();
}

void TMemo::timerEvent(QTimerEvent* e) {
  if (e->timerId() != rollen_.timerId()) {
    QAbstractScrollArea::timerEvent(e);
    return;
  }
  QScrollBar* v = verticalScrollBar();
  // One line per tick towards the side the mouse left by, then the selection end follows the point
  // under the last mouse position.
  if (letzte_maus_.y() < 0) v->setValue(v->value() - 1);
  if (letzte_maus_.y() >= viewport()->height()) v->setValue(v->value() + 1);
  cursor_setzen(stelle_bei(letzte_maus_), true);
}

void TMemo::keyPressEvent(QKeyEvent* e) {
  if (nachfuehren_geplant_) bereich_nachfuehren();
  // Select-all and copy are checked before the Shift table.
  if (e == QKeySequence::SelectAll) {
    alles_markieren();
    return;
  }
  if (e == QKeySequence::Copy) {
    kopieren();
    return;
  }
  const int n = zeilenzahl();
  QScrollBar* v = verticalScrollBar();
  QScrollBar* h = horizontalScrollBar();
  const int seite = std::max(1, v->pageStep());

  // With Shift the keys move the end of the selection; the view follows.
  // A selection that starts from the keyboard starts at the first line in
  // view, unless the last place is still on screen.
  struct Zug {
    QKeySequence::StandardKey taste;
    int art;
  };
  static constexpr Zug markieren[] = {
      {QKeySequence::SelectNextChar, 0},         {QKeySequence::SelectPreviousChar, 1},
      {QKeySequence::SelectNextLine, 2},         {QKeySequence::SelectPreviousLine, 3},
      {QKeySequence::SelectNextPage, 4},         {QKeySequence::SelectPreviousPage, 5},
      {QKeySequence::SelectStartOfLine, 6},      {QKeySequence::SelectEndOfLine, 7},
      {QKeySequence::SelectStartOfDocument, 8},  {QKeySequence::SelectEndOfDocument, 9},
  };
  for (const Zug& z : markieren) {
    if (e != z.taste) continue;
    if (n == 0) return;
    Stelle c = cursor_;
    // Without a selection and with the cursor off screen, the selection starts at column 0 of the
    // first line in view, and the anchor is set there.
    if (!hat_markierung() && (c.zeile < v->value() || c.zeile > v->value() + seite)) {
      c = {v->value(), 0};
      anker_ = c;
    }
    switch (z.art) {
      case 0:
        // Moving right past the line end continues at the start of the next line.
        if (c.spalte < laenge_von(c.zeile)) ++c.spalte;
        else if (c.zeile + 1 < n) c = {c.zeile + 1, 0};
        break;
      case 1:
        if (c.spalte > 0) --c.spalte;
        else if (c.zeile > 0) c = {c.zeile - 1, laenge_von(c.zeile - 1)};
        break;
      case 2: c.zeile = std::min(n - 1, c.zeile + 1); break;
      case 3: c.zeile = std::max(0, c.zeile - 1); break;
      case 4: c.zeile = std::min(n - 1, c.zeile + seite); break;
      case 5: c.zeile = std::max(0, c.zeile - seite); break;
      case 6: c.spalte = 0; break;
      case 7: c.spalte = laenge_von(c.zeile); break;
      case 8: c = {0, 0}; break;
      case 9: c = {n - 1, laenge_von(n - 1)}; break;
    }
    // After a move across lines the column is clamped to the new line: column 30 moved onto a
    // 10-character line lands at 10.
    c.spalte = std::min(c.spalte, laenge_von(c.zeile));
    cursor_setzen(c, true);
    sichtbar_machen(c);
    return;
  }

  // Without Shift the keys scroll the log, as in a read-only text field.
  switch (e->key()) {
    // setValue clamps to the bar's range, so these keys never scroll past either end; the cursor
    // does not move.
    case Qt::Key_Up: v->setValue(v->value() - 1); return;
    case Qt::Key_Down: v->setValue(v->value() + 1); return;
    case Qt::Key_PageUp: v->setValue(v->value() - seite); return;
    case Qt::Key_PageDown: v->setValue(v->value() + seite); return;
    case Qt::Key_Left: h->setValue(h->value() - h->singleStep()); return;
    case Qt::Key_Right: h->setValue(h->value() + h->singleStep()); return;
    case Qt::Key_Home:
      if (e->modifiers() & Qt::ControlModifier) v->setValue(0);
      h->setValue(0);
      return;
    case Qt::Key_End:
      if (e->modifiers() & Qt::ControlModifier) v->setValue(v->maximum());
      return;
    default: break;
  }
  // Keys not handled here go on to the parent.
  e->ignore();
}

void TMemo::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menue(this);
  QAction* kopieren_aktion = menue.addAction(QStringLiteral("Kopieren"), this, &TMemo::kopieren);
  // The shortcuts appear next to the entries; the keys themselves are handled in keyPressEvent.
  kopieren_aktion->setShortcut(QKeySequence::Copy);
  kopieren_aktion->setEnabled(hat_markierung());
  QAction* alles = menue.addAction(QStringLiteral("Alles markieren"), this, &TMemo::alles_markieren);
  alles->setShortcut(QKeySequence::SelectAll);
  alles->setEnabled(zeilenzahl() > 0);
  menue.exec(e->globalPos());
}

void TMemo::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  // Repaints the view when the focus changes.
  viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  viewport()->update();
}

}  // namespace quva
