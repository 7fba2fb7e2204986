// The settings file: its name, reading in both encodings, the write-back that
// changes nothing but the three values, and writes that fail without harm.

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#endif

#include "platform/datei/datei.h"
#include "station_fixture.h"
#include "teststation/ini_text.h"

namespace quva::test {
namespace {

TEST(IniDateiname, ReplacesOnlyTheWindowsExtensionAndNeverCutsIntoAName) {
  const struct {
    const char* programm;
    const char* ini;
  } faelle[] = {
      {"C:\\QUVA\\QUVA_Razezuvora_V2.exe", "C:\\QUVA\\QUVA_Razezuvora_V2.ini"},
      {"C:\\QUVA\\PRUEF.EXE", "C:\\QUVA\\PRUEF.ini"},
      {"/opt/quva/QUVA_Razezuvora_V2", "/opt/quva/QUVA_Razezuvora_V2.ini"},
      {"/opt/quva/quva-2.0", "/opt/quva/quva-2.0.ini"},
      {"/usr/bin/qv", "/usr/bin/qv.ini"},
  };
  for (const auto& f : faelle) EXPECT_EQ(ini_dateiname_fuer(f.programm), f.ini) << f.programm;

#ifdef _WIN32
  // The running test program: ".exe" replaced, in the program's folder.
  const std::string eigen = ini_dateiname();
  EXPECT_TRUE(eigen.ends_with("\\teststation_test.ini")) << eigen;
  EXPECT_TRUE(fs::is_regular_file(eigen.substr(0, eigen.size() - 4) + ".exe")) << eigen;
#else
  // The running test program in a build folder it may write to: its own
  // path with ".ini" added.
  const std::string selbst = fs::read_symlink("/proc/self/exe").string();
  if (!datei::installiert(selbst)) {
    EXPECT_EQ(ini_dateiname(), selbst + ".ini");
  }
#endif
}

using Einstellungen = StationOrdner;

TEST_F(Einstellungen, ReadsBothEncodingsBothNumberFormsAndFallsBackToTheDefaults) {
  const struct {
    const char* name;
    const char* inhalt;  // nullptr: no file
    int comport;
    int32_t platz;
    uint32_t letzte;
  } faelle[] = {
      {"no file", nullptr, 1, 1, 0x80000000},
      {"empty", "", 1, 1, 0x80000000},
      {"UTF-8",
       "[main]\nComport=4\nPr\xC3\xBC"
       "fplatz=3\n[counter]\nLetzteSeriennummer=0x80000003\n",
       4, 3, 0x80000003},
      {"Windows-1252",
       "[main]\r\nComport=2\r\nPr\xFC"
       "fplatz=7\r\n[counter]\r\nLetzteSeriennummer=$80000001\r\n",
       2, 7, 0x80000001},
      {"UTF-8 with mark",
       "\xEF\xBB\xBF[main]\nPr\xC3\xBC"
       "fplatz=5\n",
       1, 5, 0x80000000},
      {"case and blanks", "  [ MAIN ]\n comport = 9 \n[Counter]\nletzteseriennummer = %101\n", 9, 1,
       5},
      {"negative and decimal",
       "[main]\nPr\xC3\xBC"
       "fplatz=-2\n[counter]\nLetzteSeriennummer=4096\n",
       1, -2, 4096},
      {"unreadable texts",
       "[main]\nComport=drei\nPr\xC3\xBC"
       "fplatz=\n[counter]\nLetzteSeriennummer=0x12zz\n",
       1, 1, 0x12},
      {"entries of other sections", "[x]\nComport=5\n[main]\n[y]\nLetzteSeriennummer=7\n", 1, 1,
       0x80000000},
  };
  for (const auto& f : faelle) {
    fs::remove(ini);
    if (f.inhalt != nullptr) datei_schreiben(ini, f.inhalt);
    ini_lesen(ini);
    EXPECT_EQ(rs232_portnummer, f.comport) << f.name;
    EXPECT_EQ(pruefstation.pruefplatz, f.platz) << f.name;
    EXPECT_EQ(pruefstation.letzte_seriennummer, f.letzte) << f.name;
  }
}

TEST_F(Einstellungen, WritesOnlyTheThreeValuesAndKeepsEncodingLineEndsAndEverythingElse) {
  const struct {
    const char* name;
    std::string vorher;  // empty: no file
    std::string nachher;
  } faelle[] = {
      {"new file in UTF-8", "",
       neue_datei("[main]\nComport=3\nPr\xC3\xBC"
                  "fplatz=3\n\n[counter]\nLetzteSeriennummer=0x80000013\n")},
      {"Windows-1252 with CR LF, comments and other sections",
       "; Pr\xFC"
       "fstand Halle 2\r\n[main]\r\nComport = 1 \r\nPr\xFC"
       "fplatz=3\r\nNotiz=\xE4\xF6\xFC\r\n\r\n"
       "[counter]\r\nLetzteSeriennummer=$80000003\r\n; Ende\r\n[andere]\r\nk=v\r\n",
       "; Pr\xFC"
       "fstand Halle 2\r\n[main]\r\nComport = 3 \r\nPr\xFC"
       "fplatz=3\r\nNotiz=\xE4\xF6\xFC\r\n\r\n"
       "[counter]\r\nLetzteSeriennummer=0x80000013\r\n; Ende\r\n[andere]\r\nk=v\r\n"},
      {"UTF-8 with mark, keys missing, no line end at the end",
       "\xEF\xBB\xBF# \xE2\x82\xAC\n[main]\nComport=3\nohne Gleichheitszeichen\n\n[other]\nx=1",
       "\xEF\xBB\xBF# \xE2\x82\xAC\n[main]\nComport=3\nPr\xC3\xBC"
       "fplatz=3\nohne Gleichheitszeichen\n\n"
       "[other]\nx=1\n\n[counter]\nLetzteSeriennummer=0x80000013\n"},
      {"a section twice and an empty value",
       "[main]\nComport=\n[counter]\n[main]\nPr\xC3\xBC"
       "fplatz=0\n",
       "[main]\nComport=3\n[counter]\nLetzteSeriennummer=0x80000013\n[main]\nPr\xC3\xBC"
       "fplatz=3\n"},
      {"a \"[\" left open at the end", "[main]\nComport=1\n[",
       "[main]\nComport=3\nPr\xC3\xBC"
       "fplatz=3\n[\n\n; QUVA\n[counter]\nLetzteSeriennummer=0x80000013\n"},
  };
  for (const auto& f : faelle) {
    fs::remove(ini);
    if (!f.vorher.empty()) datei_schreiben(ini, f.vorher);
    rs232_portnummer = 3;
    pruefstation.pruefplatz = 3;
    pruefstation.letzte_seriennummer = 0x80000013;
    ini_schreiben(ini);
    EXPECT_EQ(datei_inhalt(ini), f.nachher) << f.name;
    // What was written reads back.
    ini_lesen(ini);
    EXPECT_EQ(pruefstation.pruefplatz, 3) << f.name;
    EXPECT_EQ(pruefstation.letzte_seriennummer, 0x80000013u) << f.name;
    EXPECT_TRUE(fremde_dateien().empty()) << f.name;
  }
}

TEST_F(Einstellungen, ReadingAFileThatIsNoTextOrNoFileFailsClearly) {
  datei_schreiben(ini, std::string("[\0m\0a\0i\0n\0]\0", 12));  // UTF-16 as Notepad saves it
  EXPECT_THROW(ini_lesen(ini), IniFehler);
  EXPECT_THROW(ini_schreiben(ini), IniFehler);
  EXPECT_EQ(datei_inhalt(ini).size(), 12u);
  fs::remove(ini);
  fs::create_directory(ini);
  EXPECT_THROW(ini_lesen(ini), IniFehler);
}

TEST_F(Einstellungen, AWriteThatFailsLeavesTheOldFileWholeAndNoTemporaryFile) {
  const std::string alt = "[main]\nComport=2\n; " + std::string(200, 'x') + "\n";
  pruefstation.letzte_seriennummer = 0x80000013;

  // A read-only file is refused on every system, whoever runs the program.
  datei_schreiben(ini, alt);
  fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(datei::ersetzbar(ini).empty());
  EXPECT_THROW(ini_schreiben(ini), IniFehler);
  EXPECT_EQ(datei_inhalt(ini), alt);
  fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write);

#ifdef _WIN32
  // Another program holds the file open without letting it be replaced (as
  // spreadsheet programs do): refused ahead, and a write fails whole.
  HANDLE offen = CreateFileW(fs::path(ini).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(offen, INVALID_HANDLE_VALUE);
  EXPECT_EQ(datei::ersetzbar(ini), "die Datei ist von einem anderen Programm geöffnet");
  EXPECT_THROW(ini_schreiben(ini), IniFehler);
  CloseHandle(offen);
  EXPECT_EQ(datei_inhalt(ini), alt);
  EXPECT_TRUE(fremde_dateien().empty());
#else
  // The disk fills up while the new content is written: a file size limit
  // makes the write fail part way, as a full disk would, even for root.
  struct rlimit vorher {};
  ::getrlimit(RLIMIT_FSIZE, &vorher);
  auto* alt_signal = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit eng = vorher;
  eng.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &eng), 0);
  EXPECT_THROW(ini_schreiben(ini), IniFehler);
  ::setrlimit(RLIMIT_FSIZE, &vorher);
  ::signal(SIGXFSZ, alt_signal);
  EXPECT_EQ(datei_inhalt(ini), alt);
  EXPECT_TRUE(fremde_dateien().empty());
#endif

  // A folder that cannot take a file: here a regular file where the folder
  // should be, which fails for root as well.
  const std::string kein_ordner = (dir_ / "datei").string();
  datei_schreiben(kein_ordner, "");
  EXPECT_FALSE(datei::ersetzbar(kein_ordner + "/quva.ini").empty());
  EXPECT_THROW(ini_schreiben(kein_ordner + "/quva.ini"), IniFehler);

#ifndef _WIN32
  // The file keeps its permissions across a replacing write.
  fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ini_schreiben(ini);
  EXPECT_EQ(fs::status(ini).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
}

TEST(IniText, EncodingsRoundTripExactly) {
  std::string alle;
  for (int b = 1; b < 256; ++b) alle.push_back(static_cast<char>(b));
  const IniText t = ini_dekodieren(alle);
  EXPECT_EQ(t.kodierung, IniKodierung::cp1252);
  EXPECT_TRUE(ist_utf8(t.utf8));
  EXPECT_EQ(ini_kodieren(t), alle);
  EXPECT_EQ(cp1252_nach_utf8("\x80\x9F\xFC"), "\xE2\x82\xAC\xC5\xB8\xC3\xBC");
  // A mark followed by bytes that are not UTF-8 is Windows-1252 like the rest.
  const std::string komisch = "\xEF\xBB\xBF\xFC";
  EXPECT_EQ(ini_kodieren(ini_dekodieren(komisch)), komisch);
  // Not UTF-8: overlong forms, surrogates, cut sequences.
  for (const char* s : {"\xC0\x80", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80"})
    EXPECT_FALSE(ist_utf8(s)) << s;
}

}  // namespace
}  // namespace quva::test
