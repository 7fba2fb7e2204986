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
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    ini = (dir_ / "quva.ini").string();
    liste = (dir_ / "quva.produktion.csv").string();
  }
  void TearDown() override {
    fs::current_path(alt_);
    ::chmod(dir_.c_str(), 0755);
    fs::remove_all(dir_);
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
