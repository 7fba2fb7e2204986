// Where an installed program keeps its files, the start of a working folder,
// and the cause named when the settings file's folder refuses a file.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "platform/datei/datei.h"
#include "station_fixture.h"

namespace quva::test {
namespace {

TEST(Benutzerordner, FollowsTheXdgVariablesAndFallsBackToTheHomeFolder) {
  const struct {
    const char* variable;
    const char* home;
    const char* erwartet;  // nullptr: no folder can be named
  } faelle[] = {
      {"/daten/ich", "/home/ich", "/daten/ich/quva"},
      {"", "/home/ich", "/home/ich/.local/share/quva"},
      {"relativ/pfad", "/home/ich", "/home/ich/.local/share/quva"},
      {"", "", nullptr},
      {"", "auch/relativ", nullptr},
  };
  for (const auto& f : faelle) {
    if (f.erwartet == nullptr) {
      EXPECT_THROW(datei::benutzerordner(f.variable, f.home, ".local/share"), datei::DateiFehler)
          << f.home;
    } else {
      EXPECT_EQ(datei::benutzerordner(f.variable, f.home, ".local/share"), f.erwartet)
          << f.variable;
    }
  }
}

TEST(Benutzerordner, TheProgramsReadTheVariablesOfTheirEnvironment) {
  const char* alt = std::getenv("HOME");
  const std::string home_vorher = alt == nullptr ? "" : alt;
  ::setenv("XDG_DATA_HOME", "/x/daten", 1);
  ::setenv("XDG_CONFIG_HOME", "", 1);
  ::setenv("HOME", "/x/home", 1);
  EXPECT_EQ(datei::arbeitsordner(), "/x/daten/quva");
  EXPECT_EQ(datei::einstellungsordner(), "/x/home/.config/quva");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", home_vorher.c_str(), 1);
}

TEST(Installiert, SystemFoldersAndFoldersThatTakeNoFileCountAsInstalled) {
  EXPECT_TRUE(datei::installiert("/usr/bin/quva"));
  EXPECT_TRUE(datei::installiert("/usr/local/bin/quva-pruefplatz"));
  EXPECT_TRUE(datei::installiert("/gibt/es/nicht/quva"));
  // A folder that takes new files is no installation.
  EXPECT_FALSE(datei::installiert(fs::temp_directory_path() / "quva"));
  // The test program lies in its build folder: installed only for a user
  // who may not write there.
  const std::string selbst = datei::programmpfad();
  EXPECT_EQ(datei::installiert(selbst),
            ::access(fs::path(selbst).parent_path().c_str(), W_OK) != 0);
  EXPECT_EQ(datei::vorlagenordner("/usr/bin/quva"), "/usr/share/quva");
  EXPECT_EQ(datei::vorlagenordner("/opt/q/bin/quva"), "/opt/q/share/quva");
}

TEST(IniOrt, InstalledTheUsersFileCountsAndTheOtherPlaceIsNamedWhenAFileIsThere) {
  static std::string vorhanden;
  auto existiert = [](const std::string& p) { return p == vorhanden; };
  const struct {
    bool installiert;
    const char* vorhanden;
    const char* datei;
    const char* andere;
  } faelle[] = {
      {true, "", "/home/u/.config/quva/quva-pruefplatz.ini", ""},
      {true, "/usr/bin/quva-pruefplatz.ini", "/home/u/.config/quva/quva-pruefplatz.ini",
       "/usr/bin/quva-pruefplatz.ini"},
      {false, "", "/usr/bin/quva-pruefplatz.ini", ""},
      {false, "/home/u/.config/quva/quva-pruefplatz.ini", "/usr/bin/quva-pruefplatz.ini",
       "/home/u/.config/quva/quva-pruefplatz.ini"},
  };
  for (const auto& f : faelle) {
    vorhanden = f.vorhanden;
    const IniOrt ort =
        ini_ort_fuer("/usr/bin/quva-pruefplatz", f.installiert, "/home/u/.config/quva", existiert);
    EXPECT_EQ(ort.datei, f.datei) << f.installiert << f.vorhanden;
    EXPECT_EQ(ort.andere, f.andere) << f.installiert << f.vorhanden;
    EXPECT_EQ(ort.installiert, f.installiert);
  }
  // Started from a build folder it may write to, the program keeps the file
  // beside itself; otherwise in the user's settings folder.
  const std::string selbst = datei::programmpfad();
  EXPECT_EQ(ini_dateiname(), datei::installiert(selbst)
                                 ? datei::einstellungsordner() + "/teststation_test.ini"
                                 : selbst + ".ini");
}

using Arbeitsordner = StationOrdner;

TEST_F(Arbeitsordner, IsMadeForTheUserAloneAndGetsOnlyTheFilesItLacks) {
  const fs::path vorlagen = dir_ / "share";
  fs::create_directories(vorlagen / "demo");
  datei_schreiben(vorlagen / "logo_100_200.bmp", "BM neu");
  datei_schreiben(vorlagen / "liesmich", "text");
  const fs::path ordner = dir_ / "home" / ".local" / "share" / "quva";

  datei::ordner_anlegen(ordner.string());
  EXPECT_TRUE(fs::is_directory(ordner));
  for (const fs::path& p : {ordner, ordner.parent_path(), ordner.parent_path().parent_path()})
    EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_all) << p;
  datei::ordner_anlegen(ordner.string());  // a second time changes nothing

  // The user's own logo stays; a subfolder of the templates is not copied.
  datei_schreiben(ordner / "liesmich", "meins");
  EXPECT_EQ(datei::fehlende_kopieren(vorlagen.string(), ordner.string()),
            std::vector<std::string>{"logo_100_200.bmp"});
  EXPECT_EQ(datei_inhalt(ordner / "liesmich"), "meins");
  EXPECT_EQ(datei_inhalt(ordner / "logo_100_200.bmp"), "BM neu");
  EXPECT_FALSE(fs::exists(ordner / "demo"));
  EXPECT_TRUE(datei::fehlende_kopieren(vorlagen.string(), ordner.string()).empty());
  EXPECT_TRUE(datei::fehlende_kopieren((dir_ / "fehlt").string(), ordner.string()).empty());

  // A file where a folder should be is named.
  datei_schreiben(dir_ / "datei", "");
  try {
    datei::ordner_anlegen((dir_ / "datei" / "quva").string());
    ADD_FAILURE() << "no failure";
  } catch (const datei::DateiFehler& e) {
    EXPECT_NE(std::string(e.what()).find((dir_ / "datei").string()), std::string::npos) << e.what();
  }
}

// Sets or clears the immutable attribute (chattr +i / -i); false where the
// file system or the user cannot.
bool unveraenderlich(const fs::path& ordner, bool an) {
  const int fd = ::open(ordner.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = an ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// A folder that takes no new file while the settings file in it is
// writable: every report names the folder, none blames the file; with or
// without the lock file of an earlier run.
TEST_F(Arbeitsordner, AnImmutableFolderIsNamedAsTheCauseNotTheWritableFile) {
  for (const bool mit_sperrdatei : {false, true}) {
    SCOPED_TRACE(mit_sperrdatei ? "with lock file" : "without lock file");
    const fs::path ordner = dir_ / (mit_sperrdatei ? "mit" : "ohne");
    fs::create_directory(ordner);
    const std::string ini_datei = (ordner / "quva.ini").string();
    datei_schreiben(ini_datei, "[main]\nComport=1\n");
    if (mit_sperrdatei) datei_schreiben(ini_datei + ".lock", "");
    if (!unveraenderlich(ordner, true))
      GTEST_SKIP() << "the immutable attribute needs root and a file system that has it";
    struct Aufheben {
      fs::path p;
      ~Aufheben() { unveraenderlich(p, false); }
    } aufheben{ordner};

    const std::string erwartet = "der Ordner " + ordner.string() + " ist schreibgeschützt";
    datei::Sperre sperre;
    if (mit_sperrdatei) {
      EXPECT_EQ(sperre.sperren(ini_datei), datei::Sperre::Ergebnis::gesperrt);
    } else {
      EXPECT_EQ(sperre.sperren(ini_datei), datei::Sperre::Ergebnis::fehler);
      EXPECT_EQ(sperre.fehlertext(), erwartet);
    }
    EXPECT_EQ(datei::ersetzbar(ini_datei), erwartet);
    try {
      datei::ersetzen(ini_datei, "neu");
      ADD_FAILURE() << "no failure";
    } catch (const datei::DateiFehler& e) {
      EXPECT_NE(std::string(e.what()).find(erwartet), std::string::npos) << e.what();
    }
    EXPECT_EQ(datei_inhalt(ini_datei), "[main]\nComport=1\n");
  }
}

}  // namespace
}  // namespace quva::test
