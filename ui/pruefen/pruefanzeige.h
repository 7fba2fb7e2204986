#pragma once
// Rows of the test window's five tables, built from the telegram records.
// Plain functions without widgets, like the main window's value rows.

#include <string>
#include <vector>

#include "device/quva_usb.h"

namespace quva {

// "Portstatus": the state byte and the three port registers in hexadecimal
// and binary ("Port A=0x1234=b00010010.00110100").
std::vector<std::string> portstatus_zeilen(const t_tele_portstatus& p);
// "Analoge Messwerte": the seven DIP-switch readings in record order.
std::vector<std::string> analogwerte_zeilen(const t_tele_analogwerte& a);
// "Richtungslogik": state and the four flags from the low bits.
std::vector<std::string> richtungslogik_zeilen(uint32_t richtungslogik);
// "Betriebsart": the sixteen output modes, each with its bit 16 + k.
std::vector<std::string> betriebsart_zeilen(uint32_t richtungslogik);
// "Ausgang": relays and LEDs from the output word.
std::vector<std::string> ausgaenge_zeilen(uint32_t ausgaenge);

}  // namespace quva
