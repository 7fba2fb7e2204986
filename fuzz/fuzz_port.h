#pragma once
// A serial port whose device answers come from the fuzz input, on a virtual
// clock: silence costs no real time. The input after the caller's header is a
// script read one event at a time whenever the host waits for a byte:
//
//   0xF0        silence: the wait runs to its deadline
//   0xF1 b      b arrives, but the port reports a line error for it
//   0xF2        the port vanishes (every later query fails)
//   0xF3 b      b arrives (escape for the bytes 0xF0..0xF5)
//   0xF4 d      nothing arrives for d * 8 ms (at most up to the deadline)
//   0xF5        the answer of a sound device to the Read Memory command
//               being sent: three ACKs and the image bytes at its address
//   other b     b arrives one byte time later
//
// The end of the script is silence. The port checks the one timing rule of
// the serial layer on every wait: no wait may reach more than 1000 ms past
// the moment it started to wait for its byte.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "programmer/rs232.h"
#include "programmer/serial_port.h"
#include "programmer/stm32prog.h"

namespace quva::fuzz {

[[noreturn]] inline void verletzt(const char* was) {
  std::fprintf(stderr, "fuzz check failed: %s\n", was);
  std::abort();
}
#define FUZZ_CHECK(bedingung) \
  ((bedingung) ? (void)0 : ::quva::fuzz::verletzt(#bedingung " (" __FILE__ ")"))

class FuzzPort final : public SerialPort {
 public:
  FuzzPort(const uint8_t* skript, std::size_t laenge) : p_(skript), ende_(skript + laenge) {}

  bool open(int, int, int) override { return offen_ = true; }
  bool isOpen() const override { return offen_; }
  void close() override { offen_ = false; }
  void setLine(int, Parity) override {}
  void setLowLatency(bool) override {}
  void putc(uint8_t b) override { gesendet.push_back(b); }
  int rxCount() override { return weg_ ? -1 : static_cast<int>(rx_.size()); }
  void rxClear() override {
    rx_.clear();
    leitungsfehler_ = false;
  }
  uint8_t getc() override {
    FUZZ_CHECK(!rx_.empty());
    const uint8_t b = rx_.front();
    rx_.pop_front();
    gelesen.push_back(b);
    return b;
  }
  int lineStatus(int) override {
    if (weg_) return -1;
    if (leitungsfehler_) {
      leitungsfehler_ = false;
      ++leitungsfehler_gemeldet;
      return -1;
    }
    return 0;
  }
  void waitForData(Clock::time_point deadline) override {
    // A read waits at most 1000 ms for its byte: its deadline lies at most
    // that far after the first wait for it.
    if (deadline != letzte_frist_) {
      FUZZ_CHECK(deadline - t_ <= std::chrono::milliseconds(rs232_timeout_ms));
      letzte_frist_ = deadline;
      ++lesungen;
    }
    FUZZ_CHECK(deadline - t_ <= std::chrono::milliseconds(rs232_timeout_ms));
    if (weg_ || !rx_.empty()) return;
    if (lese_stufe_ != 0 && lese_antwort_weiter()) return;
    if (p_ == ende_) {
      stille(deadline);
      return;
    }
    const uint8_t e = *p_++;
    switch (e) {
      case 0xF0:
        stille(deadline);
        break;
      case 0xF1:
        ankommen(naechstes());
        leitungsfehler_ = true;
        break;
      case 0xF2:
        weg_ = true;
        break;
      case 0xF3:
        ankommen(naechstes());
        break;
      case 0xF4:
        t_ = std::min(deadline, t_ + std::chrono::milliseconds(8 * naechstes()));
        if (t_ == deadline) ++zeitueberschreitungen;
        break;
      case 0xF5:
        lese_antwort();
        break;
      default:
        ankommen(e);
        break;
    }
  }
  Clock::time_point now() const override { return t_; }
  std::string errorText() const override { return weg_ ? "weg" : ""; }

  // Virtual time since the start.
  Clock::duration vergangen() const { return t_ - Clock::time_point{}; }

  std::vector<uint8_t> gesendet;
  std::vector<uint8_t> gelesen;  // every byte the host took, in order
  int zeitueberschreitungen = 0;
  int leitungsfehler_gemeldet = 0;
  int lesungen = 0;  // reads that had to wait

 private:
  uint8_t naechstes() { return p_ == ende_ ? 0 : *p_++; }
  void ankommen(uint8_t b) {
    t_ += std::chrono::microseconds(96);  // one byte at 115200 8E1
    rx_.push_back(b);
  }
  void stille(Clock::time_point deadline) {
    t_ = std::max(t_, deadline);
    ++zeitueberschreitungen;
  }
  // A sound device's answer to Read Memory, given in step with the host:
  // the ACK of the command now, the ACK of the address frame once it was
  // sent, then the ACK of the count and the bytes at the address.
  void lese_antwort() {
    lese_start_ = gesendet.size() >= 2 ? gesendet.size() - 2 : 0;
    lese_stufe_ = 1;
    ankommen(0x79);
  }
  // True when it answered the waiting host.
  bool lese_antwort_weiter() {
    const std::size_t gesendet_seit = gesendet.size() - lese_start_;
    if (lese_stufe_ == 1 && gesendet_seit == 7) {
      lese_stufe_ = 2;
      ankommen(0x79);
      return true;
    }
    if (lese_stufe_ == 2 && gesendet_seit == 9) {
      lese_stufe_ = 0;
      const uint8_t* f = &gesendet[lese_start_ + 2];
      const uint32_t adresse =
          (uint32_t{f[0]} << 24) | (uint32_t{f[1]} << 16) | (uint32_t{f[2]} << 8) | f[3];
      ankommen(0x79);
      for (unsigned k = 0; k <= f[5]; ++k) {
        const uint32_t a = adresse + k - stm32_flash_start;
        ankommen(adresse >= stm32_flash_start && a < stm32_image_size ? stm32.flash[a] : 0xFF);
      }
      return true;
    }
    lese_stufe_ = 0;  // the host went another way
    return false;
  }

  const uint8_t* p_;
  const uint8_t* const ende_;
  bool offen_ = false;
  bool weg_ = false;
  bool leitungsfehler_ = false;
  std::deque<uint8_t> rx_;
  Clock::time_point t_{};
  Clock::time_point letzte_frist_{};
  int lese_stufe_ = 0;
  std::size_t lese_start_ = 0;
};

}  // namespace quva::fuzz
