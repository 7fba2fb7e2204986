#pragma once
// The flasher's console: the runs' log lines go to standard output, one line
// each, flushed at once so that a script sees them as they come; a progress
// bar for programming and comparing is drawn on standard error, but only
// when that is a terminal, so that logs written to files or pipes stay plain.

#include <cstdio>
#include <functional>
#include <string>

#include "programmer/stm32prog.h"

namespace quva::flasher {

class Konsole final : public StatusSink {
 public:
  // `balken`: draw the progress bar on `fehler`; `gleiches_terminal`: the
  // lines go to the same terminal, so the bar is taken away before each line
  // and drawn again below it.
  Konsole(std::FILE* aus, std::FILE* fehler, bool balken, bool gleiches_terminal);
  ~Konsole() override;

  void status_ausgeben(const std::string& zeile) override;
  // A message of the flasher itself (not of a run) on standard error.
  void fehler(const std::string& text);

  ProgressSink& programmieren() { return programmieren_; }
  ProgressSink& vergleichen() { return vergleichen_; }

  // Takes the bar away (at the end of a run).
  void balken_beenden();

  // Called with "program" or "verify" and the percentage each time a bar's
  // percentage changes (progress events for scripts), terminal or not.
  void fortschritt_melden(std::function<void(const char* phase, int prozent)> melden) {
    melden_ = std::move(melden);
  }

 private:
  class Balken final : public ProgressSink {
   public:
    Balken(Konsole& konsole, const char* name, const char* phase)
        : konsole_(konsole), name_(name), phase_(phase) {}
    void fortschritt_setzen(int minimum, int maximum, int position) override;
    void position_setzen(int position) override;
    int prozent() const;
    const char* name() const { return name_; }

   private:
    Konsole& konsole_;
    const char* name_;
    const char* phase_;
    int gemeldet_ = -1;
    int minimum_ = 0;
    int maximum_ = 0;
    int position_ = 0;
  };

  void zeigen(const Balken& balken);
  void wegnehmen();

  std::FILE* aus_;
  std::FILE* fehler_;
  bool balken_an_;
  bool gleiches_terminal_;
  std::function<void(const char*, int)> melden_;
  Balken programmieren_{*this, "Programmieren", "program"};
  Balken vergleichen_{*this, "Vergleichen  ", "verify"};
  const Balken* sichtbar_ = nullptr;
  std::string gezeichnet_;
};

}  // namespace quva::flasher
