# Writes the demo's test-station settings beside the demo program unless a
# settings file is there already (an operator's own edits and the numbers the
# demo has issued are kept). Station 3 issues 0x80000013, 0x80000023, ...
# Called as: cmake -DZIEL=<settings file> -P demo_einstellungen.cmake
if(NOT DEFINED ZIEL)
  message(FATAL_ERROR "ZIEL (the settings file) is not set")
endif()
if(EXISTS "${ZIEL}")
  return()
endif()
file(WRITE "${ZIEL}" "; Test station of the demo program: the simulated detector is flashed
; through the simulated bootloader, and every \"Programmieren\" issues the
; next serial number of station 3.
[main]
Comport=1
Prüfplatz=3

[counter]
LetzteSeriennummer=0x80000003
")
