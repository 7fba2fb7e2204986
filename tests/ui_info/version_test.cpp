/*
 * Tests reading the four-part version number from program files: ELF files built in memory with a
 * .quva_version section, truncated and altered copies of them, the running test program itself,
 * and the helpers that turn a path into a program name. Each case is written to a temporary file
 * and read through gelesen, which turns the runtime_error thrown for a missing version into
 * "Fehler: " plus its message. Success and failure can then both be compared as strings. On
 * Windows the version comes from the program's version resource, so an ELF file there yields none.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/version/programmdatei.h"
#include "tests/ui_info/elf_datei.h"

namespace quva {
namespace {

namespace fs = std::filesystem;
using test::ElfAbschnitt;

// Files of the same name overwrite each other, so the loops below reuse "teil" and "kaputt" from
// case to case.
fs::path datei_schreiben(const std::string& name, const std::vector<uint8_t>& inhalt) {
  const fs::path pfad = fs::temp_directory_path() / ("quva_version_" + name);
  std::ofstream(pfad, std::ios::binary)
      .write(reinterpret_cast<const char*>(inhalt.data()),
             static_cast<std::streamsize>(inhalt.size()));
  return pfad;
}

std::vector<uint8_t> datei_lesen(const fs::path& pfad) {
  std::ifstream ein(pfad, std::ios::binary);
  return {std::istreambuf_iterator<char>(ein), {}};
}

std::string gelesen(const fs::path& pfad) {
  try {
    return versionsnummer_lesen(pfad);
  } catch (const std::runtime_error& e) {
    return std::string("Fehler: ") + e.what();
  }
}

// The text gelesen gives for every file that has no usable version.
constexpr const char* keine = "Fehler: Keine Versionsinformationen vorhanden";

TEST(Versionsnummer, ReadBackFromTheFile) {
  const auto v = test::versionsinhalt;
  const ElfAbschnitt text{".text", {0x90, 0x90, 0xc3}};
  // Content cut to 15 bytes, which must be too short for the reader.
  auto kurz = v(1, 2, 3, 4);
  kurz.resize(15);
  auto falsch = v(2, 0, 0, 2);
  // Byte 7 of otherwise good content is changed, and the reader must then reject it.
  falsch[7] = '2';
  struct Fall {
    const char* name;
    std::vector<uint8_t> datei;
    std::string erwartet;
  };
  const Fall faelle[] = {
#ifdef _WIN32
      // Windows keeps the version in the program file's version resource; a
      // copy of this test program carries the one the build embedded.
      {"pe", datei_lesen(programmdatei()), QUVA_PROJEKT_VERSION},
      {"elf64", test::elf_datei({text, {".quva_version", v(2, 0, 0, 2)}}), keine},
#else
      {"elf64", test::elf_datei({text, {".quva_version", v(2, 0, 0, 2)}}), "2.0.0.2"},
      {"dezimal", test::elf_datei({{".quva_version", v(10, 1, 0, 345)}, text}), "10.1.0.345"},
      {"gross", test::elf_datei({{".quva_version", v(65535, 256, 4096, 7)}}), "65535.256.4096.7"},
      {"elf32", test::elf_datei({{".quva_version", v(2, 0, 0, 2)}}, false), "2.0.0.2"},
      {"elf64be", test::elf_datei({{".quva_version", v(3, 1, 4, 1)}}, true, false), "3.1.4.1"},
      {"ohne", test::elf_datei({text}), keine},
      {"aehnlich", test::elf_datei({{".quva_versio", v(2, 0, 0, 2)}}), keine},
      {"kurz", test::elf_datei({{".quva_version", kurz}}), keine},
      {"kennung", test::elf_datei({{".quva_version", falsch}}), keine},
      {"nobits", test::elf_datei({{".quva_version", v(2, 0, 0, 2), 8}}), keine},
#endif
      {"text", {'h', 'a', 'l', 'l', 'o'}, keine},
      {"leer", {}, keine},
  };
  // Each case goes through a real file on disk, so the reader sees exactly these bytes.
  for (const Fall& f : faelle) {
    EXPECT_EQ(gelesen(datei_schreiben(f.name, f.datei)), f.erwartet) << f.name;
  }
  // A file that does not exist gives the same message as one without a version.
  EXPECT_EQ(gelesen(fs::temp_directory_path() / "quva_version_gibt_es_nicht"), keine);
}

TEST(Versionsnummer, DamagedFilesHaveNone) {
  // Every prefix of a good file that cuts off something the reader needs (the
  // last 24 bytes are fields of the last section header it does not use),
  // and header fields pointing elsewhere.
  const auto gut = test::elf_datei({{".quva_version", test::versionsinhalt(2, 0, 0, 2)}});
  // Every third length is tried. Each prefix must give the missing-version text, never a crash or
  // an exception other than runtime_error, which gelesen would not catch.
  for (size_t n = 0; n < gut.size() - 24; n += 3) {
    std::vector<uint8_t> teil(gut.begin(), gut.begin() + n);
    EXPECT_EQ(gelesen(datei_schreiben("teil", teil)), keine) << n;
  }
  // Two 0xFF bytes at each offset may either make the version unreadable or leave it found.
  // Anything else, including a wrong number, fails.
  for (size_t ort : {0x28, 0x2C, 0x3A, 0x3C, 0x3E}) {
    auto kaputt = gut;
    std::fill_n(kaputt.begin() + ort, 2, 0xFF);
    const std::string ergebnis = gelesen(datei_schreiben("kaputt", kaputt));
    EXPECT_TRUE(ergebnis == keine || ergebnis == "2.0.0.2") << ort;
  }
}

TEST(Versionsnummer, TheRunningProgramCarriesTheBuildVersion) {
  // The default, the program file and its readable path must all agree with the version the build
  // embedded.
  EXPECT_EQ(versionsnummer_lesen(), QUVA_PROJEKT_VERSION);
  EXPECT_EQ(versionsnummer_lesen(programmdatei()), QUVA_PROJEKT_VERSION);
  EXPECT_EQ(versionsnummer_lesen(programmdatei_lesbar()), QUVA_PROJEKT_VERSION);

#ifndef _WIN32
  // The same program file with its version section renamed has none.
  auto kopie = datei_lesen(programmdatei());
  const std::string name = ".quva_version";
  int umbenannt = 0;
  // Every occurrence of the name in the file gets its second character replaced, giving
  // ".Quva_version". The reader then finds no section of that name anywhere.
  for (auto it = kopie.begin();
       (it = std::search(it, kopie.end(), name.begin(), name.end())) != kopie.end(); ++it) {
    (*(it + 1)) = 'Q';
    ++umbenannt;
  }
  ASSERT_GE(umbenannt, 1);
  EXPECT_EQ(gelesen(datei_schreiben("kopie", kopie)), keine);
#endif
}

TEST(Programmname, ExtensionStrippedOnlyWhereThereIsOne) {
  const std::pair<const char*, const char*> faelle[] = {
      {"/opt/quva/Analyse.exe", "Analyse"},
      {"/opt/quva/QUVA_Razezuvora_V2", "QUVA_Razezuvora_V2"},
      {"Analyse.exe", "Analyse"},
      {"/x/Programm.V2.exe", "Programm.V2"},
      {"/x/abc", "abc"},
  };
  // Only the last dot starts an extension, and a name without a dot stays whole.
  for (const auto& [pfad, name] : faelle) EXPECT_EQ(programmname(pfad), name) << pfad;
  EXPECT_EQ(programmname(programmdatei()), "ui_info_tests");
  // A program file replaced on disk while the program runs keeps its name.
  EXPECT_EQ(programmname(ohne_geloescht_vermerk("/opt/quva/QUVA_Razezuvora_V2 (deleted)")),
            "QUVA_Razezuvora_V2");
  // A path without the " (deleted)" note comes back unchanged.
  EXPECT_EQ(ohne_geloescht_vermerk("/x/abc"), "/x/abc");
}

}  // namespace
}  // namespace quva
