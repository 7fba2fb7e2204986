#include "app/flasher/flasher.h"

#include <QString>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/flasher/konsole.h"
#include "common/konvert.h"
#include "platform/serial/qt_serial_port.h"
#include "platform/terminal/terminal.h"
#include "programmer/rs232.h"
#include "programmer/stm32prog.h"

namespace quva::flasher {

namespace {

bool nur_ziffern(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string latin1_nach_utf8(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// What the hex loader said about a file it refused: the lines it logged
// after the last file line of "protokoll.log".
std::vector<std::string> ladefehler_aus_protokoll() {
  std::ifstream in("protokoll.log", std::ios::binary);
  std::vector<std::string> meldungen;
  std::string zeile;
  while (std::getline(in, zeile)) {
    if (!zeile.empty() && zeile.back() == '\r') zeile.pop_back();
    if (zeile.rfind("> ", 0) == 0)
      meldungen.clear();
    else if (!zeile.empty())
      meldungen.push_back(latin1_nach_utf8(zeile));
  }
  return meldungen;
}

// The option-byte values of an automatic run at the test station.
void optionbytes_vorbelegen(ty_stm32& s, bool ausleseschutz) {
  s.read_protection = ausleseschutz;
  s.WDG_SW = s.nRST_STOP = s.nRST_STDBY = true;
  s.nBOOT1 = s.VDDA_MONITOR = s.RAM_PARITY_CHECK = true;
  s.data0 = 0x4B;
  s.data1 = 0x58;
  s.WRP0 = s.WRP1 = s.WRP2 = s.WRP3 = 0xFF;
}

// Synchronise, check the product identifier, read and show the option bytes.
int optionbytes_lesen(Konsole& memo) {
  const std::string einzug(12, ' ');
  auto zeile = [&](const std::string& text) { memo.status_ausgeben(einzug + text); };
  auto ende = [&](int ergebnis) {
    if (ergebnis < 0) zeile(std::string(fehlertext(ergebnis)));
    memo.status_ausgeben(" ");
    return ergebnis;
  };

  memo.status_ausgeben("Schritt  1: Bootloader Initialisieren");
  int r = stm32_init();
  if (r < 0) {
    zeile("Fehler: Bootloader konnte nicht initialisiert werden.");
    return ende(r);
  }
  zeile("Der Bootloader wurde initialisiert.");

  memo.status_ausgeben("Schritt  2: Product ID abfragen.");
  uint16_t id = 0;
  r = stm32_get_id(id);
  if (r < 0) {
    zeile("Fehler: Die Product ID konte nicht abgefragt werden.");
    return ende(r);
  }
  zeile("ID  = 0x" + WordToHex(id));
  // The frame length depends on the family; a wrong kind would misread it.
  if (id != stm32_expected_pid(stm32)) {
    zeile("Fehler: Die Device-ID stimmt nicht. Bitte im Labor melden.");
    return ende(err_run_falsche_id);
  }

  memo.status_ausgeben("Schritt  3: Optionbytes auslesen.");
  zeile("Auslesen der Optionsbytes...");
  r = stm32_read_optionbytes(stm32);
  if (r < 0) {
    zeile("Fehler: Auslesen der Optionbytes war nicht möglich.");
    return ende(r);
  }
  zeile("Die Optionbytes wurden ausgelesen.");
  stm32_optionbytes_ausgeben(stm32, memo);
  if (stm32.optionbytefehler) {
    zeile("Warnung: Beim Lesen der Optionbytes wurde ein Redundanzfehler entdeckt.");
    zeile("Mindestens ein Optionbyte war nicht exakt invers zu seinem Komplement.");
  }
  return ende(err_ok);
}

}  // namespace

std::string aufruf_text() {
  return "Aufruf: quva-flash BEFEHL --port PORT [--hex DATEI] [--controller K] [--unprotected]\n"
         "\n"
         "Befehle:\n"
         "  program           Hexdatei programmieren, zurücklesen und vergleichen,\n"
         "                    Optionbytes schreiben (mit Ausleseschutz)\n"
         "  verify            Flash des Controllers mit der Hexdatei vergleichen\n"
         "  erase-all         Auslese- und Schreibschutz aufheben, Flash komplett löschen\n"
         "  read-optionbytes  Optionbytes lesen und anzeigen\n"
         "\n"
         "Optionen:\n"
         "  --port PORT       Portnummer n (COMn; unter Linux /dev/ttyUSB<n-1>, sonst\n"
         "                    /dev/ttyS<n-1>) oder Gerätepfad (z. B. /dev/ttyUSB0, /dev/pts/3)\n"
         "  --hex DATEI       Intel-HEX-Datei (für program und verify)\n"
         "  --controller K    0 STM32F103x8 (Vorgabe), 1 STM32F103xB, 2 STM32F103xC,\n"
         "                    3 STM32F051x8\n"
         "  --unprotected     program: den Ausleseschutz nicht setzen\n"
         "  -h, --help        diese Hilfe\n"
         "  --version         Programmversion ausgeben\n"
         "\n"
         "Die Zeilen des Ablaufs gehen auf die Standardausgabe; auf einem Terminal zeigt die\n"
         "Standardfehlerausgabe einen Fortschrittsbalken. Das Laden der Hexdatei schreibt\n"
         "protokoll.log in das aktuelle Verzeichnis, installiert in den Arbeitsordner\n"
         "($XDG_DATA_HOME/quva, sonst ~/.local/share/quva).\n"
         "\n"
         "Rückgabewert: 0 alles ok; 1..8 Fehlercode des Ablaufs (1 RS232 Timeout,\n"
         "2 RS232 Parity, 3 falscher Controller, 4 kein ACK, 5 unerwartetes Byte,\n"
         "6 unerlaubte Adresse, 7 unerlaubte Anzahl, 8 Hexdatei nicht ok);\n"
         "64 falscher Aufruf; 74 Port nicht zu öffnen.\n";
}

std::optional<Auftrag> auftrag_lesen(const std::vector<std::string>& argumente,
                                     std::string& fehler) {
  fehler.clear();
  Auftrag a;
  bool befehl = false, port = false, hex = false, controller = false, unprotected = false;
  for (std::size_t i = 0; i < argumente.size(); ++i) {
    std::string arg = argumente[i];
    if (arg == "-h" || arg == "--help") return std::nullopt;
    if (arg.size() > 1 && arg[0] == '-') {
      std::string wert;
      bool hat_wert = false;
      if (const auto gleich = arg.find('='); gleich != std::string::npos) {
        wert = arg.substr(gleich + 1);
        arg.resize(gleich);
        hat_wert = true;
      }
      bool* schon = nullptr;
      if (arg == "--port")
        schon = &port;
      else if (arg == "--hex")
        schon = &hex;
      else if (arg == "--controller")
        schon = &controller;
      else if (arg == "--unprotected")
        schon = &unprotected;
      else {
        fehler = "Unbekannte Option " + arg + ".";
        return std::nullopt;
      }
      if (*schon) {
        fehler = "Die Option " + arg + " ist doppelt angegeben.";
        return std::nullopt;
      }
      *schon = true;
      if (arg == "--unprotected") {
        if (hat_wert) {
          fehler = "Die Option --unprotected hat keinen Wert.";
          return std::nullopt;
        }
        a.ausleseschutz = false;
        continue;
      }
      if (!hat_wert) {
        if (i + 1 >= argumente.size()) {
          fehler = "Der Option " + arg + " fehlt ihr Wert.";
          return std::nullopt;
        }
        wert = argumente[++i];
      }
      if (arg == "--port") {
        if (nur_ziffern(wert)) {
          const int n = wert.size() <= 3 ? std::stoi(wert) : 0;
          if (n < 1 || n > 255) {
            fehler = "Ungültige Portnummer " + wert + " (1 bis 255).";
            return std::nullopt;
          }
          a.portnummer = n;
        } else if (wert.empty()) {
          fehler = "Der Option --port fehlt ihr Wert.";
          return std::nullopt;
        } else {
          a.geraet = wert;
        }
      } else if (arg == "--hex") {
        if (wert.empty()) {
          fehler = "Der Option --hex fehlt ihr Wert.";
          return std::nullopt;
        }
        a.hexdatei = wert;
      } else {
        if (wert.size() != 1 || wert[0] < '0' || wert[0] >= '0' + stm32_anzahl_controller) {
          fehler = "Ungültiger Controller " + wert + " (0 bis 3).";
          return std::nullopt;
        }
        a.controller = wert[0] - '0';
      }
      continue;
    }
    if (befehl) {
      fehler = "Nur ein Befehl ist erlaubt; zu viel: " + arg + ".";
      return std::nullopt;
    }
    befehl = true;
    if (arg == "program")
      a.operation = Operation::Programmieren;
    else if (arg == "verify")
      a.operation = Operation::Vergleichen;
    else if (arg == "erase-all")
      a.operation = Operation::Loeschen;
    else if (arg == "read-optionbytes")
      a.operation = Operation::OptionbytesLesen;
    else {
      fehler = "Unbekannter Befehl " + arg + ".";
      return std::nullopt;
    }
  }
  const bool mit_hex =
      a.operation == Operation::Programmieren || a.operation == Operation::Vergleichen;
  if (!befehl)
    fehler = "Kein Befehl angegeben.";
  else if (!port)
    fehler = "Die Option --port fehlt.";
  else if (mit_hex && !hex)
    fehler = "Die Option --hex fehlt.";
  else if (!mit_hex && hex)
    fehler = "Die Option --hex gilt nur für program und verify.";
  else if (unprotected && a.operation != Operation::Programmieren)
    fehler = "Die Option --unprotected gilt nur für program.";
  if (!fehler.empty()) return std::nullopt;
  return a;
}

int ausfuehren(const Auftrag& auftrag) {
  const bool balken = ist_terminal(Ausgabe::Stderr);
  Konsole konsole(stdout, stderr, balken, balken && ist_terminal(Ausgabe::Stdout));

  stm32_zuruecksetzen();
  stm32.controller = static_cast<uint8_t>(auftrag.controller);
  if (!auftrag.hexdatei.empty()) {
    stm32.hexdatei = auftrag.hexdatei;
    try {
      if (hexdatei_lesen(auftrag.hexdatei, stm32) != err_ok) {
        for (const auto& meldung : ladefehler_aus_protokoll()) konsole.fehler(meldung);
        konsole.fehler(std::string(fehlertext(err_hexdatei)));
        return -err_hexdatei;
      }
    } catch (const HexdateiFehler& e) {
      konsole.fehler(e.what());
      konsole.fehler(std::string(fehlertext(err_hexdatei)));
      return -err_hexdatei;
    }
    konsole.status_ausgeben("Hexdatei " + auftrag.hexdatei + " gelesen, CRC32-Checksumme = 0x" +
                            LongToHex(stm32.checksumme) + ".");
  }
  optionbytes_vorbelegen(stm32, auftrag.ausleseschutz);

  QtSerialPort port;
  bool offen = false;
  std::string name;
  if (auftrag.portnummer > 0) {
    name = "Port " + std::to_string(auftrag.portnummer) + " (" +
           QtSerialPort::devicePathForPort(auftrag.portnummer).toStdString() + ")";
    rs232_set_port(&port);
    rs232_portnummer = auftrag.portnummer;
    offen = rs232_open() == rs232_ok;
  } else {
    name = auftrag.geraet;
    offen = port.openDevice(QString::fromStdString(auftrag.geraet));
    // Installed open, the serial layer keeps it and sets the idle line.
    rs232_set_port(&port);
    if (offen) offen = rs232_open() == rs232_ok;
  }
  if (!offen) {
    konsole.fehler(name + " kann nicht geöffnet werden: " + port.errorText());
    rs232_set_port(nullptr);
    return exit_port;
  }
  rs232_mode_115200_8e1();

  int ergebnis = err_ok;
  switch (auftrag.operation) {
    case Operation::Programmieren:
      ergebnis = stm32_programmieren(konsole, konsole.programmieren(), konsole.vergleichen());
      break;
    case Operation::Vergleichen:
      ergebnis = stm32_verify(konsole, konsole.vergleichen());
      break;
    case Operation::Loeschen:
      ergebnis = stm32_erase_all(konsole);
      break;
    case Operation::OptionbytesLesen:
      ergebnis = optionbytes_lesen(konsole);
      break;
  }
  konsole.balken_beenden();
  rs232_mode_9600_8n1();
  rs232_close();
  rs232_set_port(nullptr);
  // The engine's codes are 0 and -1 .. -8.
  return ergebnis < 0 ? -ergebnis : 0;
}

}  // namespace quva::flasher
