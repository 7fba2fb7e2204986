/*
 * Builds the "key=value" text rows for the test window's tables from telegram records and status
 * words. bit() reads one bit of a word and port_zeile formats a register. The two label arrays
 * give each bit of the direction-logic word and of the output word its row name. Each function
 * returns a new vector in display order, and a table splits every row at its first equals sign.
 */
#include "ui/pruefen/pruefanzeige.h"

#include <array>

#include "common/konvert.h"

namespace quva {

namespace {

// Shifts the wanted bit down and masks it, so the text is always that of 0 or 1; nr must lie from
// 0 to 31. For example, wort 0x14 and nr 2 give 1.
std::string bit(uint32_t wort, int nr) {
  return ByteToDec3(static_cast<uint8_t>((wort >> nr) & 1u));
}

std::string port_zeile(const char* name, uint16_t wert) {
  // The row holds two equals signs; the table splits at the first, so the value column shows
  // "0x1234=b…" whole.
  return std::string(name) + "=0x" + WordToHex(wert) + "=b" + WordToBin(wert);
}

// Entry k labels bit 16 + k, so the sixteen entries cover bits 16 to 31. The trailing "=" makes
// the bit appended after it the value.
constexpr std::array<const char*, 16> betriebsart_texte = {
    "0: Puls beim Befahren von Schleife A=",
    "1: Puls beim Verlassen von Schleife A=",
    "2: Dauersignal, wenn Schleife A belegt ist=",
    "3: Dauersignal, wenn Schleife A frei ist=",
    "4: Puls beim Befahren von Schleife B=",
    "5: Puls beim Verlassen von Schleife B=",
    "6: Dauersignal, wenn Schleife B belegt ist=",
    "7: Dauersignal, wenn Schleife B frei ist=",
    "8: Puls bei Drauffahrt von A->B=",
    "9: Puls bei Durchfahrt von A->B=",
    "10: Ein bei Drauffahrt von A->B und Aus beim Verlassen von B=",
    "11: Aus bei Drauffahrt von A->B und Ein beim Verlassen von B=",
    "12: Puls bei Drauffahrt von B->A=",
    "13: Puls bei Durchfahrt von B->A=",
    "14: Ein bei Drauffahrt von B->A und Aus beim Verlassen von A=",
    "15: Aus bei Drauffahrt von B->A und Ein beim Verlassen von A=",
};

// Entry k labels bit k of the output word, bits 0 to 9.
constexpr std::array<const char*, 10> ausgang_namen = {
    "Relais1=",    "Relais2=",   "LED Relais1=", "LED Relais2=", "LED A Blau=",
    "LED A Grün=", "LED A Rot=", "LED B Blau=",  "LED B Grün=",  "LED B Rot=",
};

}  // namespace

std::vector<std::string> portstatus_zeilen(const t_tele_portstatus& p) {
  return {"Zustand=0x" + ByteToHex(p.zustand), port_zeile("Port A", p.port_a),
          port_zeile("Port B", p.port_b), port_zeile("Port C", p.port_c)};
}

std::vector<std::string> analogwerte_zeilen(const t_tele_analogwerte& a) {
  return {"dip_b5_b6=0x" + WordToHex(a.dip_b5_b6), "dip_b3_b4=0x" + WordToHex(a.dip_b3_b4),
          "dip_b7_b8=0x" + WordToHex(a.dip_b7_b8), "dip_b1_b2=0x" + WordToHex(a.dip_b1_b2),
          "dip_a6_a7=0x" + WordToHex(a.dip_a6_a7), "dip_a3_a5=0x" + WordToHex(a.dip_a3_a5),
          "dip_a1_a2=0x" + WordToHex(a.dip_a1_a2)};
}

std::vector<std::string> richtungslogik_zeilen(uint32_t r) {
  // Bits 0 and 1 together give the state 0 to 3. For example, r = 0x2D gives state 1,
  // drauffahrt_AB 1, drauffahrt_BA 1, start_A 0 and start_B 1.
  return {"Zustand=" + ByteToDec3(static_cast<uint8_t>(r & 3u)), "f_drauffahrt_AB=" + bit(r, 2),
          "f_drauffahrt_BA=" + bit(r, 3), "f_start_A=" + bit(r, 4), "f_start_B=" + bit(r, 5)};
}

std::vector<std::string> betriebsart_zeilen(uint32_t r) {
  std::vector<std::string> z;
  z.reserve(betriebsart_texte.size());
  for (int k = 0; k < static_cast<int>(betriebsart_texte.size()); ++k)
    z.push_back(betriebsart_texte[k] + bit(r, 16 + k));
  return z;
}

std::vector<std::string> ausgaenge_zeilen(uint32_t a) {
  std::vector<std::string> z;
  z.reserve(ausgang_namen.size());
  for (int k = 0; k < static_cast<int>(ausgang_namen.size()); ++k)
    z.push_back(ausgang_namen[k] + bit(a, k));
  return z;
}

}  // namespace quva
