#pragma once
// A fresh folder per test as working directory (the hex file and the load
// log live there), with a settings file path in it, and small file helpers.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "programmer/rs232.h"
#include "programmer/stm32prog.h"
#include "teststation/pruefstation.h"

namespace quva::test {

namespace fs = std::filesystem;

inline std::string datei_inhalt(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void datei_schreiben(const fs::path& p, const std::string& inhalt) {
  std::ofstream(p, std::ios::binary) << inhalt;
}

// A settings file the program makes anew has the system's line ends: CR LF
// on Windows, as its editors expect, LF elsewhere.
inline std::string neue_datei(const std::string& text) {
#ifdef _WIN32
  std::string mit_cr;
  for (const char c : text) {
    if (c == '\n') mit_cr += '\r';
    mit_cr += c;
  }
  return mit_cr;
#else
  return text;
#endif
}

class StationOrdner : public ::testing::Test {
 protected:
  void SetUp() override {
    stm32_zuruecksetzen();
    pruefstation_zuruecksetzen();
    rs232_portnummer = 0;
    alt_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("quva_station_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    weg(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    ini = (dir_ / "quva.ini").string();
    liste = (dir_ / "quva.produktion.csv").string();
  }
  void TearDown() override {
    fs::current_path(alt_);
    weg(dir_);
  }

  // Removes the folder with what a test left marked read-only in it (Windows
  // deletes no read-only file; a folder without write permission keeps its
  // files elsewhere).
  static void weg(const fs::path& ordner) {
    std::error_code fehler;
#ifdef _WIN32
    for (const auto& e : fs::recursive_directory_iterator(ordner, fehler))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, fehler);
#else
    ::chmod(ordner.c_str(), 0755);
#endif
    fs::remove_all(ordner, fehler);
  }

  // Names in the folder other than the settings file, its lock and the
  // files the sequence writes on purpose: leftovers of a write.
  std::vector<std::string> fremde_dateien() const {
    std::vector<std::string> namen;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const auto n = e.path().filename().string();
      if (n != "quva.ini" && n != "quva.ini.lock" && n != "QUVA-1V0.hex" && n != "protokoll.log" &&
          n != "quva.produktion.csv" && n != "quva.produktion.csv.index")
        namen.push_back(n);
    }
    return namen;
  }

  fs::path alt_, dir_;
  std::string ini;
  std::string liste;  // the production record beside the settings file
};

}  // namespace quva::test
