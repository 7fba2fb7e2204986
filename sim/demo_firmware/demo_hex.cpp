// Writes the demo firmware of the detector as an Intel-HEX file: an image for
// the 64 KiB flash of an STM32F103x8 with a vector table, some KiB of
// Thumb-like code, constant tables and texts, and the serial-number words at
// 0x0800FFF0 left erased for the test station to stamp. The contents are made
// up (a fixed pseudo-random sequence), the same on every run, so the CRC-32
// the programmer shows for it is always the same.
//
//   quva_demo_hex <file> [<file> ...]   writes the same image to each file

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t flash_start = 0x08000000;
constexpr uint32_t flash_groesse = 0x10000;
constexpr uint32_t ram_ende = 0x20005000;  // 20 KiB RAM
constexpr int anzahl_vektoren = 16 + 60;   // core exceptions and the IRQs of the F103

class Bild {
 public:
  Bild() : daten_(flash_groesse, 0xFF) {}

  uint32_t pos() const { return pos_; }
  void ausrichten(uint32_t n) {
    while (pos_ % n != 0) byte(0xFF);
  }
  void byte(uint8_t b) { daten_.at(pos_++) = b; }
  void halbwort(uint16_t h) {
    byte(static_cast<uint8_t>(h));
    byte(static_cast<uint8_t>(h >> 8));
  }
  void wort(uint32_t w) {
    halbwort(static_cast<uint16_t>(w));
    halbwort(static_cast<uint16_t>(w >> 16));
  }
  void text(const std::string& s) {
    for (char c : s) byte(static_cast<uint8_t>(c));
    byte(0);
  }
  void wort_an(uint32_t offset, uint32_t w) {
    for (int i = 0; i < 4; ++i) daten_.at(offset + i) = static_cast<uint8_t>(w >> (8 * i));
  }
  const std::vector<uint8_t>& daten() const { return daten_; }

 private:
  std::vector<uint8_t> daten_;
  uint32_t pos_ = 0;
};

// A fixed linear congruential sequence: the same image on every build.
class Zufall {
 public:
  uint32_t naechste() {
    zustand_ = zustand_ * 1664525u + 1013904223u;
    return zustand_ >> 8;
  }
  uint32_t bis(uint32_t n) { return naechste() % n; }

 private:
  uint32_t zustand_ = 0x51A7u;
};

// One function body of Thumb instructions: prologue, register moves, loads
// from the literal pool, calls and branches, epilogue.
void funktion(Bild& b, Zufall& z, uint32_t code_start, uint32_t code_ende) {
  b.halbwort(0xB5F0);  // push {r4-r7, lr}
  const int laenge = 12 + static_cast<int>(z.bis(60));
  for (int i = 0; i < laenge; ++i) {
    const uint32_t r = z.bis(8);
    const uint16_t rd = static_cast<uint16_t>(z.bis(8));
    const uint16_t rm = static_cast<uint16_t>(z.bis(8));
    switch (r) {
      case 0:  // movs rd, #imm8
        b.halbwort(static_cast<uint16_t>(0x2000 | rd << 8 | z.bis(256)));
        break;
      case 1:  // adds rd, rm, #imm3
        b.halbwort(static_cast<uint16_t>(0x1C00 | z.bis(8) << 6 | rm << 3 | rd));
        break;
      case 2:  // ldr rd, [rm, #imm5*4]
        b.halbwort(static_cast<uint16_t>(0x6800 | z.bis(32) << 6 | rm << 3 | rd));
        break;
      case 3:  // str rd, [rm, #imm5*4]
        b.halbwort(static_cast<uint16_t>(0x6000 | z.bis(32) << 6 | rm << 3 | rd));
        break;
      case 4:  // cmp rd, #imm8 ; bne short
        b.halbwort(static_cast<uint16_t>(0x2800 | rd << 8 | z.bis(256)));
        b.halbwort(static_cast<uint16_t>(0xD100 | z.bis(16)));
        break;
      case 5: {  // bl to somewhere in the code
        const uint32_t ziel = code_start + 2 * z.bis((code_ende - code_start) / 2);
        const int32_t abstand = static_cast<int32_t>(ziel) - static_cast<int32_t>(b.pos() + 4);
        const uint32_t s = static_cast<uint32_t>(abstand >> 1) & 0x3FFFFF;
        b.halbwort(static_cast<uint16_t>(0xF000 | (s >> 11)));
        b.halbwort(static_cast<uint16_t>(0xF800 | (s & 0x7FF)));
        break;
      }
      case 6:  // ldr rd, [pc, #imm8*4]
        b.halbwort(static_cast<uint16_t>(0x4800 | rd << 8 | z.bis(64)));
        break;
      default:  // lsls / orrs / ands
        b.halbwort(static_cast<uint16_t>(0x4300 | rm << 3 | rd));
        break;
    }
  }
  b.halbwort(0xBDF0);  // pop {r4-r7, pc}
  b.ausrichten(4);
  // Literal pool: peripheral and RAM addresses.
  const int literale = 1 + static_cast<int>(z.bis(4));
  for (int i = 0; i < literale; ++i) {
    const uint32_t basis[] = {0x40010800, 0x40011000, 0x40013800, 0x40021000, 0x20000000};
    b.wort(basis[z.bis(5)] + 4 * z.bis(16));
  }
}

std::vector<uint8_t> bild_bauen() {
  Bild b;
  Zufall z;

  // Vector table: initial stack pointer, reset handler, core exceptions and
  // IRQs; the handlers are filled in once their addresses are known.
  b.wort(ram_ende);
  for (int i = 1; i < anzahl_vektoren; ++i) b.wort(0);

  const uint32_t code_start = b.pos();
  const uint32_t code_ende = 0x2C00;
  // Reset handler: copy .data, clear .bss, call main, loop.
  const uint32_t reset = b.pos();
  for (uint16_t h : {0x4806, 0x4907, 0x4A07, 0x4291, 0xD203, 0xF850, 0x3B04, 0xF841, 0x3B04, 0xE7F8,
                     0x4805, 0x4906, 0x2200, 0x4288, 0xD202, 0xF840, 0x2B04, 0xE7FA})
    b.halbwort(static_cast<uint16_t>(h));
  const uint32_t bl_main = b.pos();
  b.wort(0);           // bl main, filled in below
  b.halbwort(0xE7FE);  // b .
  b.ausrichten(4);
  // Default handler: an endless loop.
  const uint32_t standard = b.pos();
  b.halbwort(0xE7FE);
  b.ausrichten(4);
  std::vector<uint32_t> handler;
  while (b.pos() < code_ende) {
    b.ausrichten(4);
    handler.push_back(b.pos());
    funktion(b, z, code_start, code_ende);
  }

  b.wort_an(4, flash_start + reset + 1);
  {
    const int32_t abstand =
        static_cast<int32_t>(handler.front()) - static_cast<int32_t>(bl_main + 4);
    const uint32_t s = static_cast<uint32_t>(abstand >> 1) & 0x3FFFFF;
    b.wort_an(bl_main, (0xF000u | (s >> 11)) | (0xF800u | (s & 0x7FF)) << 16);
  }
  for (int i = 2; i < anzahl_vektoren; ++i) {
    // Reserved core slots stay zero; SysTick, the timers, the USART and the
    // comparator-like loop inputs get functions of their own.
    const bool reserviert = (i >= 7 && i <= 10) || i == 13;
    if (reserviert) continue;
    const bool eigen = i == 15 || i == 25 || i == 28 || i == 29 || i == 37 || i == 53;
    const uint32_t ziel = eigen ? handler[static_cast<std::size_t>(i) % handler.size()] : standard;
    b.wort_an(static_cast<uint32_t>(4 * i), flash_start + ziel + 1);
  }

  // Constant data: texts, a sine table for the loop oscillator, the names of
  // the sensitivity levels, and the initial values of .data.
  b.ausrichten(16);
  b.text("QUVA Doppelschleifendetektor");
  b.text("Demo-Firmware V1.0");
  for (const char* s : {"sehr niedrig", "niedrig", "mittel", "hoch", "sehr hoch", "Dauer", "Impuls",
                        "Schleife A", "Schleife B", "belegt", "frei"})
    b.text(s);
  b.ausrichten(4);
  for (int i = 0; i < 256; ++i) {
    const double w = std::sin(2.0 * 3.14159265358979 * i / 256.0);
    b.halbwort(static_cast<uint16_t>(static_cast<int16_t>(std::lround(w * 32767.0))));
  }
  for (int i = 0; i < 64; ++i) b.wort(z.naechste() & 0x00FFFFFF);
  return b.daten();
}

uint8_t pruefsumme(const std::vector<uint8_t>& satz) {
  uint8_t s = 0;
  for (uint8_t b : satz) s = static_cast<uint8_t>(s + b);
  return static_cast<uint8_t>(-s);
}

std::string satz(uint8_t typ, uint16_t adresse, const std::vector<uint8_t>& daten) {
  std::vector<uint8_t> roh = {static_cast<uint8_t>(daten.size()),
                              static_cast<uint8_t>(adresse >> 8), static_cast<uint8_t>(adresse),
                              typ};
  roh.insert(roh.end(), daten.begin(), daten.end());
  roh.push_back(pruefsumme(roh));
  std::string zeile = ":";
  char hex[3];
  for (uint8_t b : roh) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    zeile += hex;
  }
  return zeile + "\r\n";
}

std::string hex_text(const std::vector<uint8_t>& bild) {
  std::string out = satz(0x04, 0, {0x08, 0x00});
  for (uint32_t a = 0; a < bild.size(); a += 16) {
    std::vector<uint8_t> zeile(bild.begin() + a, bild.begin() + a + 16);
    bool leer = true;
    for (uint8_t b : zeile) leer = leer && b == 0xFF;
    if (!leer) out += satz(0x00, static_cast<uint16_t>(a), zeile);
  }
  // Start address: the reset handler from the vector table.
  out += satz(0x05, 0, {bild[7], bild[6], bild[5], bild[4]});
  out += satz(0x01, 0, {});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "Aufruf: quva_demo_hex <datei> [<datei> ...]\n";
    return 2;
  }
  const std::string text = hex_text(bild_bauen());
  for (int i = 1; i < argc; ++i) {
    std::ofstream f(argv[i], std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    if (!f) {
      std::cerr << "quva_demo_hex: " << argv[i] << " kann nicht geschrieben werden.\n";
      return 1;
    }
  }
  return 0;
}
