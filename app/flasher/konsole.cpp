/*
 * Keeps one progress bar on the error stream beneath other output: log lines and messages first
 * erase it, then redraw whichever bar was showing. sichtbar_ and gezeichnet_ record the bar on
 * screen and its exact text, so unchanged frames are skipped. Each Balken forwards positions to
 * its Konsole and calls melden_ whenever its rounded percentage changes.
 */
#include "app/flasher/konsole.h"

#include <algorithm>

namespace quva::flasher {

namespace {

constexpr int balken_breite = 40;

}  // namespace

Konsole::Konsole(std::FILE* aus, std::FILE* fehler, bool balken, bool gleiches_terminal)
    : aus_(aus), fehler_(fehler), balken_an_(balken), gleiches_terminal_(gleiches_terminal) {}

Konsole::~Konsole() { balken_beenden(); }

void Konsole::status_ausgeben(const std::string& zeile) {
  const Balken* war = sichtbar_;
  // When the lines go elsewhere, the bar never shares a line with them, so it stays where it is.
  if (gleiches_terminal_) wegnehmen();
  std::fputs(zeile.c_str(), aus_);
  std::fputc('\n', aus_);
  std::fflush(aus_);
  if (war != nullptr && gleiches_terminal_) zeigen(*war);
}

void Konsole::fehler(const std::string& text) {
  const Balken* war = sichtbar_;
  wegnehmen();
  std::fprintf(fehler_, "quva-flash: %s\n", text.c_str());
  std::fflush(fehler_);
  if (war != nullptr) zeigen(*war);
}

void Konsole::balken_beenden() { wegnehmen(); }

void Konsole::wegnehmen() {
  if (sichtbar_ == nullptr) return;
  // Back to the start of the line and clear it.
  std::fputs("\r\033[K", fehler_);
  std::fflush(fehler_);
  sichtbar_ = nullptr;
  // Cleared so that the next zeigen draws even an identical text.
  gezeichnet_.clear();
}

void Konsole::zeigen(const Balken& balken) {
  if (!balken_an_) return;
  const int prozent = balken.prozent();
  // Example: 37 % fills 37*40/100 = 14 of the 40 cells.
  const int voll = prozent * balken_breite / 100;
  std::string text = "\r";
  text += balken.name();
  text += " [";
  text.append(static_cast<std::size_t>(voll), '#');
  text.append(static_cast<std::size_t>(balken_breite - voll), '.');
  text += "] ";
  const std::string zahl = std::to_string(prozent);
  text.append(3 - std::min<std::size_t>(3, zahl.size()), ' ');
  text += zahl + " %";
  // Only a changed bar is drawn again: a run sets the position once a block.
  if (sichtbar_ == &balken && text == gezeichnet_) return;
  std::fputs(text.c_str(), fehler_);
  std::fputs("\033[K", fehler_);
  std::fflush(fehler_);
  sichtbar_ = &balken;
  gezeichnet_ = std::move(text);
}

void Konsole::Balken::fortschritt_setzen(int minimum, int maximum, int position) {
  // Setting the range only prepares a bar; it shows once a position is set.
  minimum_ = minimum;
  maximum_ = maximum;
  position_ = position;
  // -1 is never a valid percentage, so the first position set after this is reported, 0 %
  // included.
  gemeldet_ = -1;
}

void Konsole::Balken::position_setzen(int position) {
  position_ = position;
  if (konsole_.melden_) {
    const int p = prozent();
    if (p != gemeldet_) {
      gemeldet_ = p;
      konsole_.melden_(phase_, p);
    }
  }
  konsole_.zeigen(*this);
}

int Konsole::Balken::prozent() const {
  // An empty or inverted range counts as finished, which also keeps the division below from
  // dividing by zero.
  if (maximum_ <= minimum_) return 100;
  const long long teil =
      std::clamp(position_, minimum_, maximum_) - static_cast<long long>(minimum_);
  const long long ganz = static_cast<long long>(maximum_) - minimum_;
  // Rounds to the nearest percent in long long so teil*100 cannot overflow: range 0..3 at position
  // 2 gives (200+1)/3 = 67.
  return static_cast<int>((teil * 100 + ganz / 2) / ganz);
}

}  // namespace quva::flasher
