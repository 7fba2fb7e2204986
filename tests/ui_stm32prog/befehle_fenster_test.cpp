// The expert commands of the programmer window against the simulated
// bootloader: for each button the lines it writes and the bytes the device
// received; the entry fields' key filter and shortening; "Lese Hexdatei".

#include <QClipboard>
#include <QDragEnterEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <functional>

#include "fenster_fixture.h"

namespace quva::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Fault = sim::BootloaderFault;

// Joins byte vectors in order, to build an expected frame from header, data and checksum.
Bytes cat(std::initializer_list<Bytes> teile) {
  Bytes r;
  for (const auto& t : teile) r.insert(r.end(), t.begin(), t.end());
  return r;
}

// The same join for expected log lines.
std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> teile) {
  std::vector<std::string> r;
  for (const auto& t : teile) r.insert(r.end(), t.begin(), t.end());
  return r;
}

// A 256-byte table with a[i] = i * schritt, wrapping modulo 256. The default step of 1 gives 0 to
// 255.
std::array<uint8_t, 256> folge(int schritt = 1) {
  std::array<uint8_t, 256> a{};
  for (int i = 0; i < 256; ++i) a[i] = static_cast<uint8_t>(i * schritt);
  return a;
}

// muster, 0 to 255, is both the data Write Memory is expected to send and the dump expected after
// Write Memory, the erase commands and Write Protect.
const auto muster = folge();
const std::array<uint8_t, 256> nullen{};

class Befehle : public FensterFixture {
 protected:
  // Shows the window in expert mode with the given entries, synchronises
  // the device unless told not to, and forgets the lines and bytes so far.
  void bereit(const char* start, const char* anzahl, bool sync = true) {
    zeigen(1);
    f->findChild<QLineEdit*>("EditStartadresse")->setText(start);
    f->findChild<QLineEdit*>("EditAnzahl")->setText(anzahl);
    if (sync) {
      // Synchronisation runs before the sent bytes are cleared, so its bytes never appear in a
      // case's frame. Bootloader Init passes sync false because its frame is the single 0x7F.
      ASSERT_EQ(stm32_init(), err_ok);
    }
    port->sent().clear();
    // Marks the current number of log lines, so neue_zeilen returns only the lines a click adds.
    vorher = f->log_zeilen().size();
  }
  QStringList neue_zeilen() { return f->log_zeilen().mid(vorher); }
  qsizetype vorher = 0;
};

// One button case. The start 08000000 and count FF apply unless a case sets its own. The count is
// the number of bytes minus one, as the lines "ff+1 Byte" show.
struct Fall {
  const char* name;
  const char* knopf;
  const char* start = "08000000";
  const char* anzahl = "FF";
  int controller = 0;
  std::function<void(sim::BootloaderModel&)> vorbereiten = nullptr;
  std::vector<std::string> zeilen;
  Bytes rahmen;
  bool sync = true;
};

TEST_F(Befehle, EachButtonWritesItsLinesAndSendsItsFrame) {
  // Fills the first 256 flash bytes with i*3+7; gelesen holds the same values as the expected
  // read-back.
  const auto f103 = [](sim::BootloaderModel& m) {
    for (int i = 0; i < 256; ++i) m.flash()[i] = static_cast<uint8_t>(i * 3 + 7);
  };
  std::array<uint8_t, 256> gelesen{};
  for (int i = 0; i < 256; ++i) gelesen[i] = static_cast<uint8_t>(i * 3 + 7);
  std::array<uint8_t, 256> gelesen16{};
  std::copy_n(gelesen.begin(), 16, gelesen16.begin());
  // The Write Memory checksum XORs the count byte 0xFF with all 256 data bytes, hence the start
  // value 0xFF.
  uint8_t pruef = 0xFF;
  for (uint8_t b : muster) pruef ^= b;

  // Each frame starts with the command byte and its complement, such as 0x11 0xEE. An address
  // follows as four bytes, high first, then their XOR: 08 00 00 00 gives 0x08, 08 00 01 00 gives
  // 0x09, 1F FF F8 00 gives 0x18. Then come a count and its complement, such as 0xFF 0x00 or 0x0F
  // 0xF0. An address without flash ends the frame after the address. An unaligned write sends
  // nothing. Plain Erase with a one-digit or empty count erases globally. Page lists for pages 0
  // and 1 end in an XOR of 0.
  const std::vector<Fall> faelle = {
      {.name = "Bootloader Init",
       .knopf = "ButtonBootloaderInit",
       .zeilen = {"Sende Bootloader Initialisieren", "Der Bootloader wurde initialisiert."},
       .rahmen = {0x7F},
       .sync = false},
      {.name = "Get Commands",
       .knopf = "ButtonGetCommands",
       .zeilen = {"Sende Get Commands", "Get Commands wurde abgefragt.",
                  "Bootloader-Version                      = 22",
                  "Get Commands                            = 1",
                  "Get Version and Read Protection Status  = 1",
                  "Get ID                                  = 1",
                  "Read Memory Command                     = 1",
                  "Go Command                              = 1",
                  "Write Memory Command                    = 1",
                  "Erase Command                           = 1",
                  "Extendet Erase Command                  = 0",
                  "Write Protect Command                   = 1",
                  "Write Unprotect Command                 = 1",
                  "Readout Protect Command                 = 1",
                  "Readout Unprotect Command               = 1"},
       .rahmen = {0x00, 0xFF}},
      {.name = "Get Commands on the F051",
       .knopf = "ButtonGetCommands",
       .controller = 3,
       .zeilen = {"Sende Get Commands", "Get Commands wurde abgefragt.",
                  "Bootloader-Version                      = 31",
                  "Get Commands                            = 1",
                  "Get Version and Read Protection Status  = 1",
                  "Get ID                                  = 1",
                  "Read Memory Command                     = 1",
                  "Go Command                              = 1",
                  "Write Memory Command                    = 1",
                  "Erase Command                           = 0",
                  "Extendet Erase Command                  = 1",
                  "Write Protect Command                   = 1",
                  "Write Unprotect Command                 = 1",
                  "Readout Protect Command                 = 1",
                  "Readout Unprotect Command               = 1"},
       .rahmen = {0x00, 0xFF}},
      {.name = "Get ID",
       .knopf = "ButtonGetID",
       .controller = 2,
       .zeilen = {"Sende Get ID", "Get ID wurde abgefragt.", "ID                      = 0414"},
       .rahmen = {0x02, 0xFD}},
      {.name = "Read Memory, defaults",
       .knopf = "ButtonReadMemory",
       .vorbereiten = f103,
       .zeilen = cat({{"Sende Read Memory", "Ab Adresse 08000000 werden ff+1 Byte gelesen",
                       "Read Memory wurde durchgeführt."},
                      dump(gelesen.data())}),
       .rahmen = {0x11, 0xEE, 0x08, 0x00, 0x00, 0x00, 0x08, 0xFF, 0x00}},
      {.name = "Read Memory of 16 bytes",
       .knopf = "ButtonReadMemory",
       .anzahl = "0f",
       .vorbereiten = f103,
       .zeilen = cat({{"Sende Read Memory", "Ab Adresse 08000000 werden 0f+1 Byte gelesen",
                       "Read Memory wurde durchgeführt."},
                      dump(gelesen16.data())}),
       .rahmen = {0x11, 0xEE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x0F, 0xF0}},
      {.name = "Read Memory at an address without flash",
       .knopf = "ButtonReadMemory",
       .start = "00000000",
       .zeilen = {"Sende Read Memory", "Ab Adresse 00000000 werden ff+1 Byte gelesen",
                  "Fehler: Read Memory konnte nicht abgefragt werden."},
       .rahmen = {0x11, 0xEE, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {.name = "Write Memory",
       .knopf = "ButtonWriteMemory",
       .start = "08000100",
       .zeilen = cat({{"Sende Write Memory", "Ab Adresse 08000100 werden ff+1 Byte geschrieben.",
                       "Hinweis: Adresse muss auf Langwortgrenze ausgerichtet sein ( auf 0,4,8,C "
                       "enden)",
                       "Hinweis: n+1 muss vielfaches von 4 sein, also muss n auf 3,7,B,F enden.",
                       "Write Memory wurde durchgeführt."},
                      dump(muster.data())}),
       .rahmen = cat({{0x31, 0xCE, 0x08, 0x00, 0x01, 0x00, 0x09, 0xFF},
                      Bytes(muster.begin(), muster.end()),
                      {pruef}})},
      {.name = "Write Memory unaligned",
       .knopf = "ButtonWriteMemory",
       .start = "08000002",
       .anzahl = "07",
       .zeilen = {"Sende Write Memory", "Ab Adresse 08000002 werden 07+1 Byte geschrieben.",
                  "Hinweis: Adresse muss auf Langwortgrenze ausgerichtet sein ( auf 0,4,8,C enden)",
                  "Hinweis: n+1 muss vielfaches von 4 sein, also muss n auf 3,7,B,F enden.",
                  "Fehler: Write Memory wurde nicht durchgeführt."},
       .rahmen = {}},
      {.name = "Erase Memory, FF",
       .knopf = "ButtonEraseMemory",
       .zeilen = cat({{"Sende Erase Memory", "Es wird ein Global Erase durchgeführt.",
                       "Erase Memory wurde durchgeführt."},
                      dump(muster.data())}),
       .rahmen = {0x43, 0xBC, 0xFF, 0x00}},
      {.name = "Erase Memory, one digit",
       .knopf = "ButtonEraseMemory",
       .anzahl = "1",
       .zeilen = cat({{"Sende Erase Memory", "Es wird ein Global Erase durchgeführt.",
                       "Erase Memory wurde durchgeführt."},
                      dump(muster.data())}),
       .rahmen = {0x43, 0xBC, 0xFF, 0x00}},
      {.name = "Erase Memory, empty",
       .knopf = "ButtonEraseMemory",
       .anzahl = "",
       .zeilen = cat({{"Sende Erase Memory", "Es wird ein Global Erase durchgeführt.",
                       "Erase Memory wurde durchgeführt."},
                      dump(muster.data())}),
       .rahmen = {0x43, 0xBC, 0xFF, 0x00}},
      {.name = "Erase Memory, two pages",
       .knopf = "ButtonEraseMemory",
       .anzahl = "01",
       .zeilen = cat({{"Sende Erase Memory", "Es werden 01+1 Pages laut Pageliste gelöscht.",
                       "Erase Memory wurde durchgeführt."},
                      dump(muster.data())}),
       .rahmen = {0x43, 0xBC, 0x01, 0x00, 0x01, 0x00}},
      {.name = "Extended Erase, FF",
       .knopf = "ButtonExtendedEraseMemory",
       .controller = 3,
       .zeilen = cat({{"Sende Extended Erase Memory", "Es wird ein Global Erase durchgeführt.",
                       "Extended Erase Memory wurde durchgeführt."},
                      dump(muster.data())}),
       .rahmen = {0x44, 0xBB, 0xFF, 0xFF, 0x00}},
      {.name = "Extended Erase, one digit",
       .knopf = "ButtonExtendedEraseMemory",
       .anzahl = "5",
       .controller = 3,
       .zeilen =
           cat({{"Sende Extended Erase Memory", "Es werden ff+1 Pages laut Pageliste gelöscht.",
                 "Extended Erase Memory wurde durchgeführt."},
                dump(muster.data())}),
       .rahmen = {0x44, 0xBB, 0xFF, 0xFF, 0x00}},
      {.name = "Extended Erase, two pages",
       .knopf = "ButtonExtendedEraseMemory",
       .anzahl = "01",
       .controller = 3,
       .zeilen =
           cat({{"Sende Extended Erase Memory", "Es werden 01+1 Pages laut Pageliste gelöscht.",
                 "Extended Erase Memory wurde durchgeführt."},
                dump(muster.data())}),
       .rahmen = {0x44, 0xBB, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}},
      {.name = "Extended Erase on a bootloader without it",
       .knopf = "ButtonExtendedEraseMemory",
       .zeilen = {"Sende Extended Erase Memory", "Es wird ein Global Erase durchgeführt.",
                  "Fehler: Extended Erase Memory wurde nicht durchgeführt."},
       .rahmen = {0x44, 0xBB}},
      {.name = "Write Protect",
       .knopf = "ButtonWriteProtect",
       .anzahl = "01",
       .zeilen = cat({{"Sende Write Protect",
                       "Es wird der Schreibschutz für 01+1 Sections laut Sectionliste gesetzt.",
                       "Write Protect wurde durchgeführt."},
                      dump(muster.data())}),
       .rahmen = {0x63, 0x9C, 0x01, 0x00, 0x01, 0x00}},
      {.name = "Write Unprotect",
       .knopf = "ButtonWriteUnprotect",
       .zeilen = {"Sende Write Unprotect", "Write Unprotect wurde durchgeführt."},
       .rahmen = {0x73, 0x8C}},
      {.name = "Readout Protect",
       .knopf = "ButtonReadoutProtect",
       .zeilen = {"Sende Readout Protect", "Readout Protect wurde durchgeführt."},
       .rahmen = {0x82, 0x7D}},
      {.name = "Readout Unprotect",
       .knopf = "ButtonReadoutUnprotect",
       .zeilen = {"Sende Readout Unprotect", "Readout Unprotect wurde durchgeführt."},
       .rahmen = {0x92, 0x6D}},
      {.name = "Go",
       .knopf = "ButtonGoCommand",
       .start = "08000004",
       .zeilen = {"Sende Go", "Einsprung in Adresse 08000004.", "Go wurde durchgeführt."},
       .rahmen = {0x21, 0xDE, 0x08, 0x00, 0x00, 0x04, 0x0C}},
      {.name = "Read Optionbytes",
       .knopf = "ButtonReadOptionbytes",
       .vorbereiten =
           [](sim::BootloaderModel& m) {
             // Value/complement pairs: 0xA5/0x5A first, then user byte 0xFD, whose bits 0 to 2
             // give WDG_SW 1, nRST_STOP 0 and nRST_STDBY 1. Data0 0x12 and Data1 0x34 follow, then
             // WRP0 to WRP3 as 0xFE, 0xFF, 0x7F and 0x0F, printed in binary.
             const uint8_t ob[16] = {0xA5, 0x5A, 0xFD, 0x02, 0x12, 0xED, 0x34, 0xCB,
                                     0xFE, 0x01, 0xFF, 0x00, 0x7F, 0x80, 0x0F, 0xF0};
             std::copy_n(ob, 16, m.optionBytes().begin());
           },
       .zeilen = {"Auslesen der Optionsbytes...", "Die Optionbytes wurden ausgelesen.",
                  "Read Protect       = 0", "WDG_SW             = 1", "nRST_STOP          = 0",
                  "nRST_STDBY         = 1", "Data0              = 0x12",
                  "Data1              = 0x34", "WRP0               = 11111110",
                  "WRP1               = 11111111", "WRP2               = 01111111",
                  "WRP3               = 00001111"},
       .rahmen = {0x11, 0xEE, 0x1F, 0xFF, 0xF8, 0x00, 0x18, 0x0F, 0xF0}},
      {.name = "Read Optionbytes with a broken complement",
       .knopf = "ButtonReadOptionbytes",
       .vorbereiten = [](sim::BootloaderModel& m) { m.optionBytes()[5] = 0x12; },
       .zeilen = {"Auslesen der Optionsbytes...", "Die Optionbytes wurden ausgelesen.",
                  "Read Protect       = 0", "WDG_SW             = 1", "nRST_STOP          = 1",
                  "nRST_STDBY         = 1", "Data0              = 0xff",
                  "Data1              = 0xff", "WRP0               = 11111111",
                  "WRP1               = 11111111", "WRP2               = 11111111",
                  "WRP3               = 11111111",
                  "Warnung: Beim Lesen der Optionbytes wurde ein Redundanzfehler entdeckt.",
                  "Mindestens ein Optionbyte war nicht exakt invers zu seinem Komplement."},
       .rahmen = {0x11, 0xEE, 0x1F, 0xFF, 0xF8, 0x00, 0x18, 0x0F, 0xF0}},
  };
  // Each case gets a fresh window. geraet receives the case's controller, stm32.controller is set
  // to match, and the model is prepared. Then the click's new lines and sent bytes are compared,
  // and f.reset() ends the window before the next case.
  for (const auto& c : faelle) {
    SCOPED_TRACE(c.name);
    geraet(c.controller);
    stm32.controller = static_cast<uint8_t>(c.controller);
    // Preparation runs before bereit, so both the synchronisation and the click see the changed
    // flash or option bytes.
    if (c.vorbereiten) c.vorbereiten(*model);
    bereit(c.start, c.anzahl, c.sync);
    knopf(c.knopf)->click();
    EXPECT_EQ(neue_zeilen(), zeilen(c.zeilen));
    // sent() holds only bytes written after bereit cleared it, so only this click's frames.
    EXPECT_EQ(port->sent(), c.rahmen);
    f.reset();
  }
}

TEST_F(Befehle, EachFailureHasItsOwnLineAndLeavesTheCode) {
  struct Fehlerfall {
    const char* knopf;
    int befehl;
    const char* zeile;
  };
  const Fehlerfall faelle[] = {
      {"ButtonBootloaderInit", 0x7F, "Fehler: Bootloader konnte nicht initialisiert werden."},
      {"ButtonGetCommands", 0x00, "Fehler: Get Commands konte nicht abgefragt werden."},
      {"ButtonGetID", 0x02, "Fehler: Get ID konte nicht abgefragt werden."},
      {"ButtonReadMemory", 0x11, "Fehler: Read Memory konnte nicht abgefragt werden."},
      {"ButtonWriteMemory", 0x31, "Fehler: Write Memory wurde nicht durchgeführt."},
      {"ButtonEraseMemory", 0x43, "Fehler: Erase Memory wurde nicht durchgeführt."},
      {"ButtonWriteProtect", 0x63, "Fehler: Write Protect wurde nicht durchgeführt."},
      {"ButtonWriteUnprotect", 0x73, "Fehler: Write Unprotect wurde nicht durchgeführt."},
      {"ButtonReadoutProtect", 0x82, "Fehler: Readout Protect wurde nicht durchgeführt."},
      {"ButtonReadoutUnprotect", 0x92, "Fehler: Readout Unprotect wurde nicht durchgeführt."},
      {"ButtonGoCommand", 0x21, "Fehler: Go konnte nicht ausgeführt werden."},
      {"ButtonReadOptionbytes", 0x11, "Fehler: Auslesen der Optionbytes war nicht möglich."},
      {"ButtonWriteOptionbytes", 0x31, "Fehler: Schreiben der Optionbytes war nicht möglich."},
  };
  for (const auto& c : faelle) {
    SCOPED_TRACE(c.knopf);
    geraet(0);
    // Synchronisation is skipped only for Bootloader Init, whose own 0x7F the NACK targets.
    // Otherwise the setup would use up that NACK.
    bereit("08000000", "FF", c.befehl != 0x7F);
    model->injectFault({Fault::Type::Nack, c.befehl, 1, 0});
    // fehlercode is set to err_ok right before the click, so the check after it shows the failing
    // button left the code unchanged.
    stm32.fehlercode = err_ok;
    knopf(c.knopf)->click();
    EXPECT_EQ(f->log_zeilen().back().toStdString(), c.zeile);
    EXPECT_EQ(stm32.fehlercode, err_ok);
    f.reset();
  }
}

TEST_F(Befehle, WriteOptionbytesWritesTheFixedValues) {
  geraet(3);
  stm32.controller = 3;
  // read_protection true and data0 0 do not reach the device: the lines show Read Protect 0 and
  // Data0 0x4b, so the written values stay fixed.
  stm32.read_protection = true;
  stm32.data0 = 0;
  bereit("08000000", "FF");
  knopf("ButtonWriteOptionbytes")->click();
  const QStringList e = {"Schreiben der Optionsbytes...",
                         "Read Protect       = 0",
                         "WDG_SW             = 1",
                         "nRST_STOP          = 1",
                         "nRST_STDBY         = 1",
                         "nBOOT1             = 1",
                         "VDDA_MONITOR       = 1",
                         "RAM_PARITY_CHECK   = 1",
                         "Data0              = 0x4b",
                         "Data1              = 0x58",
                         "WRP0               = 11111111",
                         "WRP1               = 11111111",
                         "WRP2               = 11111111",
                         "WRP3               = 11111111",
                         "Die Optionbytes wurden geschrieben."};
  EXPECT_EQ(neue_zeilen(), e);
  std::array<uint8_t, 16> frame{};
  // The bytes sent after the header must equal the twelve data bytes stm32_optionbyte_frame builds
  // for controller 3.
  const int laenge = stm32_optionbyte_frame(stm32, frame);
  ASSERT_EQ(laenge, 12);
  // Write Memory 0x31 0xCE, address 0x1FFFF800 with XOR 0x18, then 0x0B, which is twelve bytes
  // minus one.
  const Bytes kopf = {0x31, 0xCE, 0x1F, 0xFF, 0xF8, 0x00, 0x18, 0x0B};
  ASSERT_GE(port->sent().size(), kopf.size() + 12);
  EXPECT_EQ(Bytes(port->sent().begin(), port->sent().begin() + 8), kopf);
  EXPECT_EQ(Bytes(port->sent().begin() + 8, port->sent().begin() + 20),
            Bytes(frame.begin(), frame.begin() + 12));
  const auto& ob = model->optionBytes();
  EXPECT_EQ(ob[0], 0xAA);  // no readout protection on the F051
  // 0x4B and 0x58 land at offsets 4 and 6, the value byte of each data pair. Offset 8 matches the
  // line WRP0 = 11111111.
  EXPECT_EQ(ob[4], 0x4B);
  EXPECT_EQ(ob[6], 0x58);
  EXPECT_EQ(ob[8], 0xFF);
}

// Typed characters outside 0-9, A-F, a-f and x never reach the fields; a
// text longer than the field's limit loses its second character until it
// fits.
TEST_F(Befehle, EntryFieldsFilterKeysAndDropTheSecondCharacter) {
  // In expert mode the start field holds eight characters and the count field two, as the
  // shortening below shows.
  zeigen(1);
  auto* start = f->findChild<QLineEdit*>("EditStartadresse");
  auto* anzahl = f->findChild<QLineEdit*>("EditAnzahl");
  start->setFocus();
  start->end(false);
  // Typing "1" at the end of "00000000" makes nine characters, and dropping the second gives
  // "00000001".
  QTest::keyClicks(start, "1");
  EXPECT_EQ(start->text(), "00000001");
  // Only x passes the filter. "00000001x" loses its second character and becomes "0000001x".
  QTest::keyClicks(start, "g-Z ,x");
  EXPECT_EQ(start->text(), "0000001x");
  // Deleting only shortens the text; nothing pads it back to eight characters.
  QTest::keyClick(start, Qt::Key_Backspace);
  EXPECT_EQ(start->text(), "0000001");
  QTest::keyClick(start, Qt::Key_Home);
  QTest::keyClick(start, Qt::Key_Delete);
  EXPECT_EQ(start->text(), "000001");
  // setText is shortened the same way: "123456789abc" loses "2" to "5" and keeps "16789abc".
  start->setText("123456789abc");
  EXPECT_EQ(start->text(), "16789abc");

  anzahl->setText("FF");
  anzahl->end(false);
  // "FFa" loses its second F and gives "Fa". Next, Q is filtered out, and "Fa7" becomes "F7".
  QTest::keyClicks(anzahl, "a");
  EXPECT_EQ(anzahl->text(), "Fa");
  QTest::keyClicks(anzahl, "Q7");
  EXPECT_EQ(anzahl->text(), "F7");
}

// Text that comes in other than typed, pasted, dropped or from an input
// method, passes the same filter: only the characters a key would bring in,
// then the same shortening.
TEST_F(Befehle, PastedDroppedAndComposedTextKeepsOnlyWhatTypingWould) {
  zeigen(1);
  enum class Weg { einfuegen, fallenlassen, eingabemethode };
  struct Fall {
    const char* feld;
    const char* vorher;
    bool alles_markiert;  // else the cursor stands at the end
    Weg weg;
    const char* text;
    const char* nachher;
  };
  for (const Fall& c : {
           // With all text selected, "hello world" filters to "ed", which replaces it. At the end,
           // " 0x1A2b;" filters to "0x1A2b", making fourteen characters, and six removals at the
           // second place leave "000x1A2b". "GHIJ" keeps nothing, so the field is unchanged.
           Fall{"EditStartadresse", "08000000", true, Weg::einfuegen, "hello world", "ed"},
           Fall{"EditStartadresse", "08000000", false, Weg::einfuegen, " 0x1A2b;", "000x1A2b"},
           Fall{"EditStartadresse", "0800", false, Weg::einfuegen, "GHIJ", "0800"},
           Fall{"EditAnzahl", "FF", true, Weg::einfuegen, "Zahl: 7\n", "a7"},
           Fall{"EditStartadresse", "0800", false, Weg::fallenlassen, "-1- z2", "080012"},
           Fall{"EditAnzahl", "FF", false, Weg::fallenlassen, "?3?", "F3"},
           Fall{"EditStartadresse", "08", false, Weg::eingabemethode, "g5", "085"},
       }) {
    SCOPED_TRACE(std::string(c.feld) + " <- " + c.text);
    auto* feld = f->findChild<QLineEdit*>(c.feld);
    feld->setText(c.vorher);
    feld->setFocus();
    if (c.alles_markiert) {
      feld->selectAll();
    } else {
      feld->end(false);
    }
    switch (c.weg) {
      case Weg::einfuegen:
        QApplication::clipboard()->setText(QString::fromUtf8(c.text));
        QTest::keyClick(feld, Qt::Key_V, Qt::ControlModifier);
        break;
      case Weg::fallenlassen: {
        QMimeData daten;
        daten.setText(QString::fromUtf8(c.text));
        // The drop point lies near the right edge, past the text, so dropped characters land at
        // the end, as "080012" shows.
        const QPointF ende(feld->width() - 4, feld->height() / 2);
        // Enter and move events are sent before the drop, in the order a real drag delivers them.
        QDragEnterEvent hinein(ende.toPoint(), Qt::CopyAction, &daten, Qt::LeftButton,
                               Qt::NoModifier);
        QApplication::sendEvent(feld, &hinein);
        QDragMoveEvent ueber(ende.toPoint(), Qt::CopyAction, &daten, Qt::LeftButton,
                             Qt::NoModifier);
        QApplication::sendEvent(feld, &ueber);
        QDropEvent fallen(ende, Qt::CopyAction, &daten, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(feld, &fallen);
        EXPECT_TRUE(fallen.isAccepted());
        break;
      }
      case Weg::eingabemethode: {
        // A commit string with no preedit text: "g5" into "08" keeps only the "5".
        QInputMethodEvent e;
        e.setCommitString(QString::fromUtf8(c.text));
        QApplication::sendEvent(feld, &e);
        break;
      }
    }
    EXPECT_EQ(feld->text(), c.nachher);
  }
}

TEST_F(Befehle, LeseHexdateiReportsNameControllerAndChecksum) {
  // No file: the reason, then the summary with the error text.
  zeigen(1);
  // Without Project.hex in the working directory the click writes six lines: the name, why it
  // failed, the end line, the error summary, the controller and a sixth line not checked here.
  // fehlercode becomes err_hexdatei.
  knopf("ButtonHexLesen")->click();
  // Skipping the first six lines leaves exactly those of this click.
  QStringList z = f->log_zeilen().mid(6);
  ASSERT_EQ(z.size(), 6);
  EXPECT_EQ(z[0], "Lese die Hexdatei     : Project.hex");
  EXPECT_EQ(z[1], "Die Hexdatei Project.hex konnte nicht geöffnet werden.");
  EXPECT_EQ(z[2], "Lesen der Hexdatei ist fertig.");
  EXPECT_EQ(z[3], "Fehlermeldung         = Fehler: Hexdatei nicht ok.");
  EXPECT_EQ(z[4], "Controller            = STM32F051x8");
  EXPECT_EQ(stm32.fehlercode, err_hexdatei);

  {
    QFile hex("Project.hex");
    ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
    // An extended-address record for 0x0800, four data bytes at offset 0, and an end record.
    hex.write(":020000040800F2\r\n:0400000001020304F2\r\n:00000001FF\r\n");
  }
  // The controller is 0 before the read and 3 after, so reading the file sets it, as the last
  // check shows.
  stm32.controller = 0;
  knopf("ButtonHexLesen")->click();
  // The earlier click wrote six lines after the first six, so this click's lines start at index
  // 12.
  z = f->log_zeilen().mid(12);
  const uint8_t bild_start[4] = {1, 2, 3, 4};
  // The expected checksum covers a 64 KiB image of 0xFF holding 1, 2, 3, 4 at its start, the image
  // the four data bytes yield.
  std::vector<uint8_t> bild(0x10000, 0xFF);
  std::copy_n(bild_start, 4, bild.begin());
  const QStringList e = {"Lese die Hexdatei     : Project.hex", "Lesen der Hexdatei ist fertig.",
                         "Fehlermeldung         = Alles ist ok.",
                         "Controller            = STM32F051x8",
                         QString::fromStdString("CRC32-Checksumme      = " +
                                                LongToHex(crc32_mpeg2(bild.data(), bild.size())))};
  EXPECT_EQ(z, e);
  EXPECT_EQ(stm32.fehlercode, err_ok);
  EXPECT_EQ(stm32.controller, 3);
}

// The three runs from the expert panel: busy while they run, the result line,
// no self-close; Verify and Erase All leave fehlercode alone.
TEST_F(Befehle, RunsFromTheExpertPanel) {
  // The image to program is 0x300 bytes counting up from 0, wrapping at 256, with the rest 0xFF.
  stm32.flash.fill(0xFF);
  for (int i = 0; i < 0x300; ++i) stm32.flash[i] = static_cast<uint8_t>(i);
  zeigen(1);
  knopf("ButtonProgrammieren")->click();
  EXPECT_EQ(f->log_zeilen().back(),
            "Der Flashspeicher wurde erfolgreich programmiert und verglichen.");
  EXPECT_EQ(stm32.fehlercode, err_ok);
  // A successful run from the expert panel leaves the close timer off and prog_aktiv false again.
  EXPECT_FALSE(f->TimerClose->isActive());
  EXPECT_FALSE(f->prog_aktiv);

  // An error code set by hand must survive Verify and Erase All, whether they succeed or fail.
  stm32.fehlercode = err_kein_ack;
  // The flash survives model->reset(): Verify passes after programming and fails only after Erase
  // All.
  model->reset();
  knopf("ButtonVerify")->click();
  EXPECT_EQ(f->log_zeilen().back(), "Der Flashspeicher wurde erfolgreich verglichen.");
  model->reset();
  knopf("ButtonEraseAll")->click();
  EXPECT_EQ(f->log_zeilen().back(), "Der STM32 wurde erfolgreich vollständig gelöscht.");
  model->reset();
  knopf("ButtonVerify")->click();
  EXPECT_EQ(f->log_zeilen().back(), "Es ist ein Fehler beim Vergleichen aufgetreten.");
  // Silence to 0x7F leaves the synchronisation at the start of Erase All unanswered.
  model->injectFault({Fault::Type::Silence, 0x7F, 1, 0});
  knopf("ButtonEraseAll")->click();
  EXPECT_EQ(f->log_zeilen().back(), "Es ist ein Fehler beim Erase All aufgetreten.");
  // The code is still err_kein_ack from before, and the failed run neither starts the close timer
  // nor hides the window.
  EXPECT_EQ(stm32.fehlercode, err_kein_ack);
  EXPECT_FALSE(f->TimerClose->isActive());
  EXPECT_TRUE(f->isVisible());
}

}  // namespace
}  // namespace quva::test
